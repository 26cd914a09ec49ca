#pragma once
// The canonical search text of a line: "level=<name>", the message under the format's body key
// (and under "message"), then every field as key=value; values with a space are quoted.

#include "formats/loaded_format.hpp"
#include "types/log_entry.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace trawlex::parser {

// Nothing for plain-text formats and for lines that do not parse.
std::optional<std::string> canonical_prefix(std::string_view line, const formats::loader::LoadedFormat& format);

// The same into a reused buffer (the search's hot path); false where canonical_prefix gives nothing.
bool canonical_prefix_into(std::string_view line, const formats::loader::LoadedFormat& format, std::string& out);

namespace text {
std::string canonical_search_text(const types::LogEntry& entry, const formats::loader::LoadedFormat& format);
}

}  // namespace trawlex::parser
