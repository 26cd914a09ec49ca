#include "entries/batch_read.hpp"

#include "base/os_error.hpp"
#include "entries/entry_resolver.hpp"
#include "entries/entry_text.hpp"
#include "entries/open_files.hpp"
#include "entries/read_back.hpp"
#include "formats/registry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

namespace trawlex::entries {

base::Error no_file_opened(int errnum) {
    return base::make_error(fmt::format("could not open the files of these entries: {}", base::os_error_text(errnum)));
}

namespace {

// Room for what comes before a plain-text message (white space, a time) and for the few bytes a
// read cut inside a character or before trailing white space may lose.
constexpr std::uint64_t kPartialReadSlack = 4096;
constexpr std::size_t kPartialMessageSlack = 16;

// A plain-text message is its entry's text after a short head, line after line as they stand:
// the first bytes of the entry give the first bytes of the message.
bool may_read_in_part(const types::IndexEntry& e, const formats::loader::LoadedFormat& format,
                      std::size_t message_bound) {
    if (format.file_type != formats::loader::FileType::plaintext || e.end_offset <= e.start_offset) return false;
    if (message_bound >= kMaxEntryBytes) return false;
    return e.end_offset - e.start_offset > message_bound + kPartialReadSlack;
}

// Drops a character the read cut through; its bytes count as not read.
void drop_cut_character(std::string& bytes) {
    std::size_t lead = bytes.size();
    for (std::size_t back = 0; back < 4 && lead > 0; ++back) {
        const auto c = static_cast<unsigned char>(bytes[--lead]);
        if ((c & 0xC0) != 0x80) {
            const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (lead + length > bytes.size()) bytes.resize(lead);
            return;
        }
    }
}

// The bytes of [start, end) that no message holds: its final line feed, with a carriage return
// before it.
std::uint64_t line_end_bytes(OpenFiles& files, const EntryFile& file, std::uint64_t start, std::uint64_t end) {
    auto tail = files.read_range(file, std::max(start, end - 2), end);
    if (!tail || tail->empty() || tail->back() != '\n') return 0;
    return tail->size() == 2 && (*tail)[0] == '\r' ? 2 : 1;
}

}  // namespace

base::Result<std::vector<types::DisplayEntry>> display_entries(std::span<const types::IndexEntry> entries,
                                                               const storage::EntryReadSnapshot& snapshot,
                                                               std::size_t message_bound) {
    const formats::loader::FormatPtr fallback = formats::registry::get().fallback;
    const EntryResolver resolver(snapshot);
    std::vector<types::DisplayEntry> rows;
    rows.reserve(entries.size());
    // The rows whose source has a path are read together, in file order.
    std::vector<OpenFiles::Range> ranges;
    std::vector<std::size_t> row_of_range;
    std::vector<bool> in_part;
    for (const types::IndexEntry& e : entries) {
        types::DisplayEntry row;
        row.seq = e.seq;
        row.timestamp_ms = e.timestamp_ms;
        row.level = e.level;
        row.source_id = e.source_id;
        if (auto path = resolver.path_for(e.source_id)) {
            const bool part = may_read_in_part(e, resolver.format_for(e.source_id, *fallback), message_bound);
            const std::uint64_t end = part ? e.start_offset + message_bound + kPartialReadSlack : e.end_offset;
            ranges.push_back({EntryFile{**path, e.source_id, e.seq}, e.start_offset, end});
            row_of_range.push_back(rows.size());
            in_part.push_back(part);
        }
        rows.push_back(std::move(row));
    }
    OpenFiles files;
    auto bytes = files.read_ranges(ranges);
    if (const int failed = files.open_failure(); failed != 0) return no_file_opened(failed);
    for (std::size_t k = 0; k < ranges.size(); ++k) {
        types::DisplayEntry& row = rows[row_of_range[k]];
        if (!bytes[k]) {
            row.text_gone = is_text_gone(bytes[k].error());
            continue;
        }
        const types::IndexEntry& e = entries[row_of_range[k]];
        const formats::loader::LoadedFormat& format = resolver.format_for(e.source_id, *fallback);
        if (in_part[k]) {
            std::string head = std::move(bytes[k]).value();
            drop_cut_character(head);
            const std::uint64_t head_size = head.size();
            auto message = message_of_entry_bytes(std::move(head), e.start_offset, e.start_offset + head_size, format);
            // A head longer than the slack (a wide indent) leaves too little: read it all.
            if (message && message->size() > message_bound + kPartialMessageSlack) {
                const std::uint64_t not_read = e.end_offset - e.start_offset - head_size;
                const std::uint64_t line_end = line_end_bytes(files, ranges[k].file, e.start_offset, e.end_offset);
                row.message = std::move(message).value();
                row.message_omitted_bytes = not_read > line_end ? not_read - line_end : 0;
                continue;
            }
            bytes[k] = files.read_range(ranges[k].file, e.start_offset, e.end_offset);
            if (!bytes[k]) continue;
        }
        auto message = message_of_entry_bytes(std::move(bytes[k]).value(), e.start_offset, e.end_offset, format);
        if (message) row.message = std::move(message).value();
    }
    return rows;
}

base::Result<std::vector<ReadEntry>> read_full_entries(std::span<const types::IndexEntry> entries,
                                                       const storage::EntryReadSnapshot& snapshot) {
    const formats::loader::FormatPtr fallback = formats::registry::get().fallback;
    const EntryResolver resolver(snapshot);
    OpenFiles files;
    std::vector<ReadEntry> out;
    out.reserve(entries.size());
    for (const types::IndexEntry& e : entries) {
        auto path = resolver.path_for(e.source_id);
        if (!path) continue;
        auto full = read_full_entry_at_offset(files, **path, e.start_offset, e.end_offset,
                                              resolver.format_for(e.source_id, *fallback), e.source_id, e.seq);
        if (!full) continue;
        take_index_time(*full, e.timestamp_ms);
        out.emplace_back(e, std::move(full).value());
    }
    if (const int failed = files.open_failure(); failed != 0) return no_file_opened(failed);
    return out;
}

}  // namespace trawlex::entries
