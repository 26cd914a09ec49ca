/*
 * Classifies code points and trims, compares, lower-cases and folds UTF-8 text. ASCII is handled
 * directly, and ICU is used for letter classes and case beyond it. The trimming functions return
 * views into their argument, so the text must outlive the result.
 */
#include "base/unicode.hpp"

#include "base/utf8.hpp"

#include <algorithm>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

namespace trawlex::base {

bool is_white_space(char32_t cp) {
    switch (cp) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            // U+200B, the zero width space, lies just outside this range and does not count.
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

bool is_alphanumeric(char32_t cp) {
    if (cp < 0x80) {
        return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
    }
    const auto c = static_cast<UChar32>(cp);
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(c);
    // Adds numbers that are not alphabetic, such as the superscript two, U+00B2.
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string_view trim_white_space_start(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t next = i;
        const char32_t cp = next_code_point(s, next);
        if (!is_white_space(cp)) break;
        // Moves on only once the character is known to be white space, so the first other one
        // stays in the result.
        i = next;
    }
    return s.substr(i);
}

std::string_view trim_white_space_end(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0) {
        const unsigned char last = static_cast<unsigned char>(s[end - 1]);
        if (last < 0x80) {
            if (!is_white_space(last)) break;
            --end;
            continue;
        }
        // Walk back to the lead byte of the final multi-byte character.
        std::size_t start = end - 1;
        while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        std::size_t i = start;
        const char32_t cp = next_code_point(s, i);
        // The decoded character must end exactly at `end`; a malformed tail stops the trimming.
        // For `a` followed by U+3000 (E3 80 80), end is 4, start walks back to 1, decoding ends at
        // 4, and end becomes 1.
        if (i != end || !is_white_space(cp)) break;
        end = start;
    }
    return s.substr(0, end);
}

std::string_view trim_white_space(std::string_view s) { return trim_white_space_end(trim_white_space_start(s)); }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; };
    // Texts of different length compare unequal, and bytes beyond ASCII must match exactly.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::string to_lower(std::string_view s) {
    std::string out(s);
    bool ascii = true;
    for (char& c : out) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    }
    if (ascii) return out;
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    // The root locale keeps the result independent of the user's language, such as the Turkish
    // dotless i. The length may change.
    text.toLower(icu::Locale::getRoot());
    out.clear();
    text.toUTF8String(out);
    return out;
}

// Folds one code point to one code point, so ß stays ß and does not become ss, though byte lengths
// can differ: the Kelvin sign takes three bytes and folds to a one-byte k. Appends to `out`, which
// `s` must not point into, since the reserve may move its storage.
void append_simple_fold(std::string& out, std::string_view s) {
    out.reserve(out.size() + s.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    const auto length = static_cast<std::int32_t>(s.size());
    for (std::int32_t i = 0; i < length;) {
        if (bytes[i] < 0x80) {
            const char c = static_cast<char>(bytes[i++]);
            out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c);
            continue;
        }
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT gives a negative value for malformed bytes but still steps past them, so the
        // loop goes on.
        if (c < 0) c = 0xFFFD;
        const UChar32 folded = u_foldCase(c, U_FOLD_CASE_DEFAULT);
        std::uint8_t encoded[U8_MAX_LENGTH];
        std::int32_t n = 0;
        U8_APPEND_UNSAFE(encoded, n, folded);
        out.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(n));
    }
}

std::string simple_fold(std::string_view s) {
    std::string out;
    append_simple_fold(out, s);
    return out;
}

}  // namespace trawlex::base
