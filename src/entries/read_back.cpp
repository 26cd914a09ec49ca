/*
 * Turns an entry's byte offsets into a parsed entry or just its message. The bytes come from
 * OpenFiles, pass through one cleaning step, and then go with the format to the parser or the
 * message extractor. The forms that take no OpenFiles make one for the single call and hand over
 * to the sharing form. A failed read is returned as the error it gave, with nothing parsed.
 */
#include "entries/read_back.hpp"

#include "base/utf8.hpp"
#include "entries/entry_text.hpp"

namespace trawlex::entries {

namespace {

// The entry's bytes, decoded lossily so that a stray byte never hides an entry; what begins the
// file is read without a byte-order mark, as it was indexed.
std::string entry_text(std::string bytes, std::uint64_t start) {
    // The same bytes further into the file are content and stay. The caller's start remains 0
    // after the mark is removed, so it is still a file offset.
    if (start == 0 && bytes.starts_with(base::kByteOrderMark)) bytes.erase(0, base::kByteOrderMark.size());
    // Valid bytes are returned as they are. Decoding can change the length, since U+FFFD takes
    // three bytes in UTF-8, so the text's size is no measure of end - start.
    if (base::is_valid_utf8(bytes)) return bytes;
    return base::decode_lossy_utf8(bytes);
}

base::Result<std::string> read_entry_text(OpenFiles& files, const EntryFile& file, std::uint64_t start,
                                          std::uint64_t end) {
    // Offsets 100 and 250 ask for up to 150 bytes; 100 and 100, or 100 and 0, ask for the line at
    // 100.
    auto bytes = end > start ? files.read_range(file, start, end) : files.read_line(file, start);
    if (!bytes) return bytes.take_error();
    return entry_text(std::move(bytes).value(), start);
}

}  // namespace

// The choice of extractor has to match read_message_at_offsets, or entries read in bulk would show
// other messages than entries read singly. The start given must be the offset the bytes were read
// from, as it decides whether a byte-order mark is dropped.
base::Result<std::string> message_of_entry_bytes(std::string bytes, std::uint64_t start, std::uint64_t end,
                                                 const formats::loader::LoadedFormat& format) {
    const std::string text = entry_text(std::move(bytes), start);
    if (end <= start) return extract_message(text, format);
    return entry_text_message(text, start, format);
}

base::Result<types::LogEntry> read_full_entry_at_offset(OpenFiles& files, const std::string& path,
                                                        std::uint64_t start, std::uint64_t end,
                                                        const formats::loader::LoadedFormat& format,
                                                        const base::Uuid& source_id, std::uint64_t seq) {
    // The source id and seq are used twice: here to pick the file, and below for the parsed entry.
    auto text = read_entry_text(files, EntryFile{path, source_id, seq}, start, end);
    if (!text) return text.take_error();
    return parse_entry_text(*text, start, format, source_id, seq);
}

base::Result<types::LogEntry> read_full_entry_at_offset(const std::string& path, std::uint64_t start,
                                                        std::uint64_t end, const formats::loader::LoadedFormat& format,
                                                        const base::Uuid& source_id, std::uint64_t seq) {
    OpenFiles files;
    return read_full_entry_at_offset(files, path, start, end, format, source_id, seq);
}

base::Result<std::string> read_message_at_offset(OpenFiles& files, const EntryFile& file, std::uint64_t offset,
                                                 const formats::loader::LoadedFormat& format) {
    // Passing the offset as both ends makes the range empty, which selects the line read.
    auto text = read_entry_text(files, file, offset, offset);
    if (!text) return text.take_error();
    return extract_message(*text, format);
}

base::Result<std::string> read_message_at_offset(const std::string& path, std::uint64_t offset,
                                                 const formats::loader::LoadedFormat& format) {
    OpenFiles files;
    // The source id is left nil and seq 0, so the path is read as it stands. EntryFile refers to
    // the path without copying it, which is enough for this one call.
    return read_message_at_offset(files, EntryFile{path}, offset, format);
}

base::Result<std::string> read_message_at_offsets(OpenFiles& files, const EntryFile& file, std::uint64_t start,
                                                  std::uint64_t end, const formats::loader::LoadedFormat& format) {
    if (end <= start) return read_message_at_offset(files, file, start, format);
    auto text = read_entry_text(files, file, start, end);
    if (!text) return text.take_error();
    return entry_text_message(*text, start, format);
}

base::Result<std::string> read_message_at_offsets(const std::string& path, std::uint64_t start, std::uint64_t end,
                                                  const formats::loader::LoadedFormat& format) {
    OpenFiles files;
    return read_message_at_offsets(files, EntryFile{path}, start, end, format);
}

}  // namespace trawlex::entries
