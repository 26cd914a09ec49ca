/*
 * Checks UTF-8 decoding over a whole string, appended to existing text and one code point at a
 * time, together with validation and encoding. The decoding forms share one rule for bad input:
 * each maximal invalid subpart becomes a single U+FFFD.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trawlex::base {
namespace {

// U+FFFD in UTF-8, a macro so that it joins neighbouring literals.
#define R "\xEF\xBF\xBD"

// Input and its lossy decoding; the input is valid exactly when nothing gets replaced.
struct LossyCase {
    std::string in;
    std::string out;
};

TEST(Utf8, LossyDecodingReplacesEachMaximalSubpartOnce) {
    // F1 80 80, E1 80 and C2 in the mixed case are each a valid beginning cut short, so six bytes
    // give three replacements. A literal is split where a following hex digit would otherwise be
    // absorbed into the \x escape.
    const std::vector<LossyCase> cases = {
        {"", ""},
        {"plain ascii", "plain ascii"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},  // é € 😀
        {"\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF", "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF"},  // U+D7FF U+E000 U+10FFFF
        {"\xF0\x9F\x98", R},                // truncated four-byte sequence
        {"\xF0\x9F\x98" "x", R "x"},
        {"\xE2\x82" "A", R "A"},            // truncated three-byte sequence
        {"\xE0\x80", R R},                  // E0 80 cannot start a sequence
        {"\xED\xA0\x80", R R R},            // surrogate U+D800
        {"\xC0\xAF", R R},                  // overlong '/'
        {"\xC1\xBF", R R},
        {"\xF4\x90\x80\x80", R R R R},      // past U+10FFFF
        {"\xF5\x80", R R},
        {"\xFF", R},
        {"\xFE\xFF", R R},
        {"\x80\xBF", R R},                  // lone continuation bytes
        {"\xC3", R},
        // The example of the Unicode standard's "maximal subpart" practice.
        {"a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d", "a" R R R "b" R "c" R R "d"},
        // Past the eight-byte ASCII fast path.
        {std::string(20, 'a') + "\xFF" + std::string(9, 'b'), std::string(20, 'a') + R + std::string(9, 'b')},
        {std::string(16, 'a') + "\xC3\xA9", std::string(16, 'a') + "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.in));
        EXPECT_EQ(decode_lossy_utf8(c.in), c.out);
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
        std::string appended = "pre";
        append_lossy_utf8(appended, c.in);
        EXPECT_EQ(appended, "pre" + c.out);
    }
}

TEST(Utf8, NextCodePointDecodesAndStepsOverInvalidSubparts) {
    const std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xE0\x80\xF0\x9F\x98";
    // Each pair holds the code point and the index after it. E0 80 takes two steps, to 11 and 12,
    // while the cut-off F0 9F 98 is passed in one, to 15, the end of the string.
    const std::vector<std::pair<char32_t, std::size_t>> expected = {
        {U'a', 1}, {0xE9, 3}, {0x20AC, 6}, {0x1F600, 10}, {0xFFFD, 11}, {0xFFFD, 12}, {0xFFFD, 15}};
    std::size_t i = 0;
    for (const auto& [cp, next] : expected) {
        // Guards the call below, and ends the test if an earlier step went too far.
        ASSERT_LT(i, s.size());
        EXPECT_EQ(next_code_point(s, i), cp);
        EXPECT_EQ(i, next);
    }
    EXPECT_EQ(i, s.size());
}

TEST(Utf8, AppendCodePointEncodesScalarValuesAndReplacesTheRest) {
    // Both ends of each encoded length, and the values on either side of the surrogate range.
    for (char32_t cp : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
        SCOPED_TRACE(static_cast<unsigned>(cp));
        std::string out;
        append_code_point(out, cp);
        EXPECT_TRUE(is_valid_utf8(out));
        std::size_t i = 0;
        EXPECT_EQ(next_code_point(out, i), cp);
        EXPECT_EQ(i, out.size());
    }
    for (char32_t cp : {0xD800u, 0xDFFFu, 0x110000u, 0xFFFFFFFFu}) {
        std::string out;
        append_code_point(out, cp);
        EXPECT_EQ(out, R) << static_cast<unsigned>(cp);
    }
}

}  // namespace
}  // namespace trawlex::base
