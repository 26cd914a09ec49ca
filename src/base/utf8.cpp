/*
 * Converts between bytes and code points. utf8_sequence_length holds the table of allowed byte
 * ranges; append_lossy_utf8 and next_code_point step through text by it, moving on by the sequence
 * length or, at malformed bytes, by the subpart length. Both lengths are at least 1, so a loop
 * over the text ends. The functions that take an index read s[i] unchecked, so i must be below
 * s.size().
 */
#include "base/utf8.hpp"

#include <simdjson.h>

namespace trawlex::base {

namespace {

inline bool in(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }

}  // namespace

std::size_t utf8_sequence_length(std::string_view s, std::size_t i, std::size_t* subpart) {
    const auto at = [&](std::size_t k) -> int {
        return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : -1;
    };
    const unsigned char b0 = static_cast<unsigned char>(s[i]);
    std::size_t need = 0;
    // The first byte narrows the range of the second byte only: 0xE0 and 0xF0 raise its lower
    // bound to refuse overlong forms, 0xED lowers the upper bound to refuse surrogates, and 0xF4
    // lowers it to stay within U+10FFFF.
    unsigned char lo1 = 0x80, hi1 = 0xBF;
    if (b0 < 0x80) {
        if (subpart) *subpart = 1;
        return 1;
    } else if (in(b0, 0xC2, 0xDF)) {
        need = 2;
    } else if (b0 == 0xE0) {
        need = 3, lo1 = 0xA0;
    } else if (in(b0, 0xE1, 0xEC) || in(b0, 0xEE, 0xEF)) {
        need = 3;
    } else if (b0 == 0xED) {
        need = 3, hi1 = 0x9F;
    } else if (b0 == 0xF0) {
        need = 4, lo1 = 0x90;
    } else if (in(b0, 0xF1, 0xF3)) {
        need = 4;
    } else if (b0 == 0xF4) {
        need = 4, hi1 = 0x8F;
    } else {
        if (subpart) *subpart = 1;
        return 0;
    }
    for (std::size_t k = 1; k < need; ++k) {
        const int b = at(k);
        const unsigned char lo = k == 1 ? lo1 : 0x80;
        const unsigned char hi = k == 1 ? hi1 : 0xBF;
        if (b < 0 || !in(static_cast<unsigned char>(b), lo, hi)) {
            // k is the number of bytes that still fitted. E2 82 41 gives 2, so the 41 is then read
            // afresh as "A"; text cut off mid-sequence also stops here, since at() gives -1 past
            // the end.
            if (subpart) *subpart = k;
            return 0;
        }
    }
    if (subpart) *subpart = need;
    return need;
}

bool is_valid_utf8(std::string_view s) {
    // simdjson's validator checks 64 bytes a step with the CPU's vector unit.
    return simdjson::validate_utf8(s.data(), s.size());
}

void append_lossy_utf8(std::string& out, std::string_view in) {
    std::size_t i = 0;
    std::size_t run = 0;  // start of the pending valid run
    while (i < in.size()) {
        std::size_t subpart = 0;
        const std::size_t n = utf8_sequence_length(in, i, &subpart);
        if (n > 0) {
            i += n;
            continue;
        }
        // Valid bytes are copied as one run when a bad subpart interrupts them; the run then
        // restarts after that subpart.
        out.append(in.substr(run, i - run));
        out.append(kReplacementChar);
        i += subpart;
        run = i;
    }
    out.append(in.substr(run));
}

std::string decode_lossy_utf8(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    append_lossy_utf8(out, in);
    return out;
}

char32_t next_code_point(std::string_view s, std::size_t& i) {
    const unsigned char b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t subpart = 0;
    const std::size_t n = utf8_sequence_length(s, i, &subpart);
    if (n == 0) {
        i += subpart;
        return 0xFFFD;
    }
    // The mask strips the length bits of the first byte, then each further byte adds six bits: E2
    // 82 AC goes 0x2, 0x82, 0x20AC.
    char32_t cp = b0 & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    return cp;
}

void append_code_point(std::string& out, char32_t cp) {
    // Surrogates must be caught first, or the three-byte branch would write bytes that
    // utf8_sequence_length refuses.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        out.append(kReplacementChar);
    } else if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace trawlex::base
