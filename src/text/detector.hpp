#pragma once
#include <algorithm>
#include <cstddef>
#include <string_view>

namespace trawlex::parser::detector {

// The number of "=" signs directly after a letter or digit (in the Unicode sense) or "_".
std::size_t count_kv_pairs(std::string_view line);

// One token of a line read as logfmt: a key=value pair, or a bare word (a run without "=").
// Spaces and tabs (and vertical tabs and form feeds) separate tokens, so tab-separated pairs read
// as pairs; a carriage return stays part of the value it ends. A value that opens with a double
// quote runs to the next quote not escaped by a backslash, separators included, or to the end of
// the line.
struct LogfmtToken {
    bool is_pair = false;
    std::string_view key;    // a pair's key, which may be empty
    std::string_view value;  // a pair's value, a quoted one without its quotes
    std::string_view word;   // a bare word
};

// Most bytes are past the space and fail the first test.
inline bool is_logfmt_separator(char c) {
    return static_cast<unsigned char>(c) <= ' ' && (c == ' ' || c == '\t' || c == '\v' || c == '\f');
}

// Reads the token at or after `pos` (separators skipped) and moves `pos` past it; false when only
// separators remain. Inline: the logfmt reader runs it for every token of every line.
inline bool next_logfmt_token(std::string_view line, std::size_t& pos, LogfmtToken& token) {
    const std::size_t n = line.size();
    std::size_t p = pos;
    while (p < n && is_logfmt_separator(line[p])) ++p;
    if (p >= n) {
        pos = n;
        return false;
    }
    token = LogfmtToken{};
    std::size_t eq = p;
    while (eq < n && !is_logfmt_separator(line[eq]) && line[eq] != '=') ++eq;
    if (eq >= n || line[eq] != '=') {
        token.word = line.substr(p, eq - p);
        pos = eq;
        return true;
    }
    token.is_pair = true;
    token.key = line.substr(p, eq - p);
    if (eq + 1 >= n) {
        pos = n;
        return true;
    }
    if (line[eq + 1] == '"') {
        const std::size_t start = eq + 2;
        std::size_t q = start;
        while (q < n && line[q] != '"') q += line[q] == '\\' ? 2 : 1;
        if (q >= n) {
            token.value = line.substr(std::min(start, n));
            pos = n;
        } else {
            token.value = line.substr(start, q - start);
            pos = q + 1;  // what follows the closing quote starts the next token
        }
        return true;
    }
    const std::size_t start = eq + 1;
    std::size_t end = start;
    while (end < n && !is_logfmt_separator(line[end])) ++end;
    token.value = line.substr(start, end - start);
    pos = end;
    return true;
}

// Whether a line is logfmt in shape: two or more of its tokens are pairs whose key ends in a
// letter, a digit or "_", and such pairs make at least half of its tokens. Text whose message
// merely carries a pair or two is not.
bool is_logfmt_shaped(std::string_view line);

}  // namespace trawlex::parser::detector
