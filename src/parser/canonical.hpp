#pragma once
// The canonical search text of a line: "level=<name>", the message under the format's body key
// (and under "message"), then every field as key=value; values with a space are quoted.

#include "formats/loaded_format.hpp"
#include "types/log_entry.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trawlex::parser {

// Nothing for plain-text formats and for lines that do not parse.
std::optional<std::string> canonical_prefix(std::string_view line, const formats::loader::LoadedFormat& format);

// The same into a reused buffer (the search's hot path); false where canonical_prefix gives nothing.
bool canonical_prefix_into(std::string_view line, const formats::loader::LoadedFormat& format, std::string& out);

// What a canonical prefix can hold besides the bytes of its own line. For text formats the prefix
// is the line's own substrings (captured values, the message) joined by the separators, with the
// words below: a text without separators that the line lacks can only stand in one of the words.
// The message is the exception when the line holds an ANSI escape, whose removal joins bytes.
struct PrefixVocabulary {
    static constexpr std::string_view kSeparators = " =\"";
    bool closed = false;             // false: the prefix may hold any text (JSON, logfmt)
    std::vector<std::string> words;  // "level", the level names, the keys
};
PrefixVocabulary prefix_vocabulary(const formats::loader::LoadedFormat& format);

namespace text {
std::string canonical_search_text(const types::LogEntry& entry, const formats::loader::LoadedFormat& format);
}

}  // namespace trawlex::parser
