#pragma once
#include <cstddef>
#include <string_view>

namespace trawlex::parser::detector {

// The number of "=" signs directly after a letter or digit (in the Unicode sense) or "_".
std::size_t count_kv_pairs(std::string_view line);

// One token of a line read as logfmt: a key=value pair, or a bare word (a run without "=").
// Only the space character separates tokens; a value that opens with a double quote runs to the
// next quote not escaped by a backslash, spaces included, or to the end of the line.
struct LogfmtToken {
    bool is_pair = false;
    std::string_view key;    // a pair's key, which may be empty
    std::string_view value;  // a pair's value, a quoted one without its quotes
    std::string_view word;   // a bare word
};

// Reads the token at or after `pos` (spaces skipped) and moves `pos` past it; false when only
// spaces remain.
bool next_logfmt_token(std::string_view line, std::size_t& pos, LogfmtToken& token);

// Whether a line is logfmt in shape: two or more of its tokens are pairs whose key ends in a
// letter, a digit or "_", and such pairs make at least half of its tokens. Text whose message
// merely carries a pair or two is not.
bool is_logfmt_shaped(std::string_view line);

}  // namespace trawlex::parser::detector
