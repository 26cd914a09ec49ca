/*
 * Tells key=value text from prose by two separate scans. One counts "=" signs over decoded code
 * points; the other cuts the line into tokens at spaces and weighs the pairs among them against
 * the token total. The tokenizer keeps no state but the caller's `pos`, and its tokens are views
 * into the line, which must outlive them.
 */
#include "parser/detector.hpp"

#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace trawlex::parser::detector {

namespace {

bool is_word_character(char32_t cp) { return cp == '_' || (cp != 0 && base::is_alphanumeric(cp)); }

bool ends_in_word_character(std::string_view key) {
    if (key.empty()) return false;
    const auto last = static_cast<unsigned char>(key.back());
    if (last < 0x80) return is_word_character(last);
    std::size_t start = key.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(key[start]) & 0xC0) == 0x80) --start;
    // Decoding must end exactly at the key's end, so stray bytes after the last full character
    // make the answer false.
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
        // The zero start value keeps an "=" that opens the line from counting; in "a==b" only the
        // first counts.
        if (cp == '=' && (previous == '_' || (previous != 0 && base::is_alphanumeric(previous)))) ++count;
        previous = cp;
    }
    return count;
}

bool next_logfmt_token(std::string_view line, std::size_t& pos, LogfmtToken& token) {
    const std::size_t n = line.size();
    std::size_t p = pos;
    while (p < n && line[p] == ' ') ++p;
    if (p >= n) {
        pos = n;
        return false;
    }
    token = LogfmtToken{};
    std::size_t eq = p;
    while (eq < n && line[eq] != ' ' && line[eq] != '=') ++eq;
    if (eq >= n || line[eq] == ' ') {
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
        // An escape skips two bytes, so a final backslash leaves q at n + 1; hence >= and not ==.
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
    while (end < n && line[end] != ' ') ++end;
    token.value = line.substr(start, end - start);
    pos = end;
    return true;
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
    // In "took a=1 b=2 ms" 2 pairs of 4 tokens pass, as 4 >= 4; one more bare word fails, as 4 <
    // 5.
    return pairs >= 2 && 2 * pairs >= tokens;
}

}  // namespace trawlex::parser::detector
