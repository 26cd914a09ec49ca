/*
 * Judges whether a line looks like key=value text, by counting "=" signs after word characters or
 * by weighing logfmt pairs against all tokens.
 */
#include "text/detector.hpp"

#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace trawlex::parser::detector {

namespace {

bool is_word_character(char32_t cp) { return cp == '_' || (cp != 0 && base::is_alphanumeric(cp)); }

bool ends_in_word_character(std::string_view key) {
    if (key.empty()) return false;
    const auto last = static_cast<unsigned char>(key.back());
    if (last < 0x80) return is_word_character(last);
    // Steps back over UTF-8 continuation bytes to the start of the last character; the decode must
    // then end exactly at the key's end for it to count.
    std::size_t start = key.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(key[start]) & 0xC0) == 0x80) --start;
    std::size_t i = start;
    return is_word_character(base::next_code_point(key, i)) && i == key.size();
}

}  // namespace

std::size_t count_kv_pairs(std::string_view line) {
    std::size_t count = 0;
    char32_t previous = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        const char32_t cp = base::next_code_point(line, i);
        if (cp == '=' && is_word_character(previous)) ++count;
        previous = cp;
    }
    return count;
}

bool is_logfmt_shaped(std::string_view line) {
    std::size_t tokens = 0;
    std::size_t pairs = 0;
    std::size_t pos = 0;
    LogfmtToken token;
    while (next_logfmt_token(line, pos, token)) {
        ++tokens;
        if (token.is_pair && ends_in_word_character(token.key)) ++pairs;
    }
    // "user=bob logged in id=7" has 2 pairs in 4 tokens and passes; one more bare word makes 5
    // tokens, and 4 >= 5 fails.
    return pairs >= 2 && 2 * pairs >= tokens;
}

}  // namespace trawlex::parser::detector
