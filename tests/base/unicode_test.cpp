#include "base/unicode.hpp"
#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trawlex::base {
namespace {

std::string utf8(char32_t cp) {
    std::string out;
    append_code_point(out, cp);
    return out;
}

TEST(Unicode, TrimRemovesEveryWhiteSpaceCodePoint) {
    std::vector<char32_t> white = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680,
                                   0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t cp = 0x2000; cp <= 0x200A; ++cp) white.push_back(cp);
    for (char32_t cp : white) {
        SCOPED_TRACE(static_cast<unsigned>(cp));
        EXPECT_TRUE(is_white_space(cp));
        const std::string w = utf8(cp);
        const std::string s = w + w + "a" + w + "b" + w + w;
        EXPECT_EQ(trim_white_space(s), "a" + w + "b");
        EXPECT_EQ(trim_white_space_start(s), "a" + w + "b" + w + w);
        EXPECT_EQ(trim_white_space_end(s), w + w + "a" + w + "b");
    }
}

TEST(Unicode, TrimKeepsCodePointsWithoutWhiteSpaceProperty) {
    // ZERO WIDTH SPACE, MONGOLIAN VOWEL SEPARATOR, WORD JOINER, BOM, a control, NUL, FFFD.
    for (char32_t cp : {0x200Bu, 0x180Eu, 0x2060u, 0xFEFFu, 0x1Fu, 0x0u, 0xFFFDu, 0x1Cu}) {
        SCOPED_TRACE(static_cast<unsigned>(cp));
        EXPECT_FALSE(is_white_space(cp));
        const std::string s = utf8(cp) + "x" + utf8(cp);
        EXPECT_EQ(trim_white_space(s), s);
    }
}

TEST(Unicode, TrimEdgeCases) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {" \t\r\n", ""},
        {"\xC2\xA0\xE3\x80\x80", ""},
        {"\t x y \xE2\x80\xA9\r", "x y"},
        {"\xF0\x9F\x98\x80 ", "\xF0\x9F\x98\x80"},  // four-byte character before the white space
        // A stray byte of a white-space sequence is not white space.
        {" \xA0 ", "\xA0"},
        {"\x85", "\x85"},
        {"\xE3\x80", "\xE3\x80"},
        {"\xE2\xC2\x85", "\xE2"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(trim_white_space(in), out) << ::testing::PrintToString(in);
    }
}

TEST(Unicode, AlphanumericCoversLettersAndDigitsOfEveryScript) {
    // a Z 0 9, é, Ж, 中, ب, Arabic-Indic three, Devanagari three, Roman numeral twelve (Nl), ², ½ (No).
    for (char32_t cp : {0x61u, 0x5Au, 0x30u, 0x39u, 0xE9u, 0x416u, 0x4E2Du, 0x628u, 0x663u, 0x969u, 0x216Bu, 0xB2u,
                        0xBDu}) {
        EXPECT_TRUE(is_alphanumeric(cp)) << std::hex << static_cast<unsigned>(cp);
    }
    // _ - . space @ DEL, then punctuation, symbols, white space, format characters, emoji.
    for (char32_t cp : {0x5Fu, 0x2Du, 0x2Eu, 0x20u, 0x40u, 0x7Fu, 0xA0u, 0x200Bu, 0x2014u, 0x3000u, 0x1F600u, 0xB7u}) {
        EXPECT_FALSE(is_alphanumeric(cp)) << std::hex << static_cast<unsigned>(cp);
    }
}

TEST(Unicode, ToLower) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"ABC xyz 123 [Q]", "abc xyz 123 [q]"},
        {"AB\xC3\x87", "ab\xC3\xA7"},                          // ABÇ: ASCII prefix, then a non-ASCII letter
        {"\xC3\x80\xC3\x89\xC3\x8E", "\xC3\xA0\xC3\xA9\xC3\xAE"},  // ÀÉÎ
        {"\xD0\x9F\xD0\xA0\xD0\x98", "\xD0\xBF\xD1\x80\xD0\xB8"},  // ПРИ
        {"\xE1\xBA\x9E", "\xC3\x9F"},                          // ẞ -> ß
        {"\xC4\xB0", "i\xCC\x87"},                             // İ -> i + combining dot (full mapping)
        {"\xCE\x91\xCE\xA3", "\xCE\xB1\xCF\x82"},              // ΑΣ -> ας (final sigma)
        {"\xE4\xB8\xAD", "\xE4\xB8\xAD"},                      // 中 has no case
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(to_lower(in), out) << in;
    }
}

}  // namespace
}  // namespace trawlex::base
