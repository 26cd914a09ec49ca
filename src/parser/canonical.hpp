#pragma once
// The canonical search text of a line: "level=<name>", the message under the format's body key
// (and under "message"), then every field as key=value; values with a space are quoted.

#include "formats/loaded_format.hpp"
#include "types/log_entry.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trawlex::parser {

// Nothing for plain-text formats and for lines that do not parse.
std::optional<std::string> canonical_prefix(std::string_view line, const formats::loader::LoadedFormat& format);

// The same into a reused buffer (the search's hot path); false where canonical_prefix gives nothing.
bool canonical_prefix_into(std::string_view line, const formats::loader::LoadedFormat& format, std::string& out);

// The values of the prefix without its names: the message cleaned of ANSI escapes and every
// field's value, each followed by "\n". What a text term may find beside the entry's lines,
// where the parse decodes the line (JSON escapes, an ANSI escape inside a word): the names are
// the app's and the level name its reading, neither the entry's text. False where
// canonical_prefix_into gives nothing.
bool canonical_values_into(std::string_view line, const formats::loader::LoadedFormat& format, std::string& out);

// What a canonical prefix can hold besides the bytes of its own line. For text formats the prefix
// is the line's own substrings (captured values, the message) joined by the separators, with the
// words below: a text without separators that the line lacks can only stand in one of the words.
// The message is the exception when the line holds an ANSI escape, whose removal joins bytes.
//
// JSON and logfmt lines give their prefix the same shape (their keys are then the line's own
// bytes) on the lines `closure` names; `keys` are the words that stand in a prefix only as keys,
// always after a space or at its start and before "=" (the level names stand only after "level=").
struct PrefixVocabulary {
    static constexpr std::string_view kSeparators = " =\"";
    enum class Closure : std::uint8_t {
        none,           // no line is known to (plain text has no prefix to reason about)
        unescaped,      // every line without an ANSI escape byte (text, logfmt)
        json_verbatim,  // the lines json_values_verbatim accepts
    };
    bool closed = false;             // text formats: every line without an ANSI escape, and its words are closed too
    Closure closure = Closure::none;
    std::vector<std::string> words;  // "level", the level names, the keys
    std::vector<std::string> keys;
};
PrefixVocabulary prefix_vocabulary(const formats::loader::LoadedFormat& format);

// Whether the prefix of this JSON line holds its keys and values as written: no escape, no byte
// beyond ASCII or below space (but the line end), every number as its shortest integer text (no
// fraction, exponent, "-0" or 19 digits and more), no white space inside a nested value and no
// nesting past 64 levels. Then each separator-free run of the prefix lies in the line or a word.
// `beyond_ascii`: bytes beyond ASCII are allowed, which the reader copies unchanged.
bool json_values_verbatim(std::string_view line, bool beyond_ascii = false);

namespace text {
std::string canonical_search_text(const types::LogEntry& entry, const formats::loader::LoadedFormat& format);
}

}  // namespace trawlex::parser
