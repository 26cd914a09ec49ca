#pragma once
// Turning the bytes read back for one entry into its message or its full parse.

#include "base/result.hpp"
#include "base/uuid.hpp"
#include "formats/loaded_format.hpp"
#include "types/log_entry.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace trawlex::entries {

// The message of a line: the parsed message of the trimmed line, or the trimmed line itself
// when the format gives no entry for it.
std::string extract_message(std::string_view line, const formats::loader::LoadedFormat& format);

// The full entry for an entry's text (lossily decoded): its first line parsed, further lines
// folded into `message` and `raw`. When the first line does not parse, the entry is its text:
// `message` the trimmed first line and the further lines, `raw` the text, no level and no
// fields. Fails only for a text with nothing in it; `start` names the entry in that error.
base::Result<types::LogEntry> parse_entry_text(std::string_view text, std::uint64_t start,
                                              const formats::loader::LoadedFormat& format,
                                              const base::Uuid& source_id, std::uint64_t seq);

// Gives a parsed entry the time its index entry holds, `timestamp_ms`: a parse at read-back may
// give another (a line without time text gets the time of each read), and the same entry shows
// the same time every time it is read. A parsed time of the same millisecond is kept, with its
// finer digits.
void take_index_time(types::LogEntry& entry, std::int64_t timestamp_ms);

// What parse_entry_text would give as `message`, without parsing the fields.
base::Result<std::string> entry_text_message(std::string_view text, std::uint64_t start,
                                             const formats::loader::LoadedFormat& format);

}  // namespace trawlex::entries
