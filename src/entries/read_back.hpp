#pragma once
// Reading one entry back from its file by its byte offsets. Blocking: callers run these on the
// blocking pool. The forms with OpenFiles share the open files of one call, and read an entry
// from the file it was indexed from (its seq tells which) when its source's path has since come
// to name another.

#include "base/result.hpp"
#include "base/uuid.hpp"
#include "entries/open_files.hpp"
#include "formats/loaded_format.hpp"
#include "types/log_entry.hpp"

#include <cstdint>
#include <string>

namespace trawlex::entries {

// The entry is the range [start, end) when end > start, else the one line at start. Invalid
// UTF-8 is read as U+FFFD.
base::Result<types::LogEntry> read_full_entry_at_offset(const std::string& path, std::uint64_t start,
                                                        std::uint64_t end, const formats::loader::LoadedFormat& format,
                                                        const base::Uuid& source_id, std::uint64_t seq);
base::Result<types::LogEntry> read_full_entry_at_offset(OpenFiles& files, const std::string& path,
                                                        std::uint64_t start, std::uint64_t end,
                                                        const formats::loader::LoadedFormat& format,
                                                        const base::Uuid& source_id, std::uint64_t seq);

// extract_message of the one line at `offset`.
base::Result<std::string> read_message_at_offset(const std::string& path, std::uint64_t offset,
                                                 const formats::loader::LoadedFormat& format);
base::Result<std::string> read_message_at_offset(OpenFiles& files, const EntryFile& file, std::uint64_t offset,
                                                 const formats::loader::LoadedFormat& format);

// The message of the range when end > start, else that of the line at start.
base::Result<std::string> read_message_at_offsets(const std::string& path, std::uint64_t start, std::uint64_t end,
                                                  const formats::loader::LoadedFormat& format);
base::Result<std::string> read_message_at_offsets(OpenFiles& files, const EntryFile& file, std::uint64_t start,
                                                  std::uint64_t end, const formats::loader::LoadedFormat& format);

// What read_message_at_offsets gives for an entry whose bytes have been read already (as
// OpenFiles::read_ranges gives them).
base::Result<std::string> message_of_entry_bytes(std::string bytes, std::uint64_t start, std::uint64_t end,
                                                 const formats::loader::LoadedFormat& format);

}  // namespace trawlex::entries
