#pragma once
// One log line to a LogEntry, by its format's kind.

#include "base/uuid.hpp"
#include "formats/loaded_format.hpp"
#include "types/log_entry.hpp"

#include <optional>
#include <string_view>

namespace trawlex::parser {

// Nothing only for a JSON line that is not an object, or a text line that no pattern matches
// and that does not begin with one of its format's times.
// A missing or unreadable timestamp becomes the current time; an unreadable level Unknown.
// A time without a year is read against `reference` (see TimestampLayout::parse).
std::optional<types::LogEntry> parse_line(std::string_view line, const base::Uuid& source_id, std::uint64_t seq,
                                          const formats::loader::LoadedFormat& format,
                                          std::optional<types::Timestamp> reference = std::nullopt);

// Whether the line begins a new entry of the format.
bool line_matches_format(std::string_view line, const formats::loader::LoadedFormat& format);

}  // namespace trawlex::parser
