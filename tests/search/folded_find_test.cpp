// Case-folding substring search against a plain reference, across the vector block edges.

#include "search/folded_find.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace trawlex::search::matcher {
namespace {

bool reference(std::string_view text, std::string_view needle) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    }
    return lowered.find(needle) != std::string::npos;
}

TEST(ContainsFolded, Cases) {
    const struct {
        std::string text, needle;
        bool expected;
    } cases[] = {
        {"", "", true},
        {"abc", "", true},
        {"", "a", false},
        {"ERROR: disk", "error", true},
        {"an eRrOr here", "error", true},
        {"errors", "error", true},
        {"erro", "error", false},
        {"x", "x", true},
        {"X", "x", true},
        // Only A-Z fold: '@' and '[' sit next to the capitals but are no letters.
        {"@", "`", false},
        {"[", "{", false},
        {"\xC3\x84", "\xC3\xA4", false},  // a non-ASCII capital is not lowered
        {"\xC3\xA4rger", "\xC3\xA4r", true},
        {std::string("a\0b", 3), std::string("\0b", 2), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(contains_folded(c.text, c.needle), c.expected) << "'" << c.text << "' / '" << c.needle << "'";
    }
}

TEST(ContainsFolded, AgreesWithReferenceAtEveryPosition) {
    // Small alphabets make near misses (first and last byte fit, middle differs) common.
    std::mt19937 rng(7);
    const std::string alphabet = "abAB:_ \xC3";
    for (int round = 0; round < 4000; ++round) {
        const std::size_t text_len = rng() % 70;
        const std::size_t needle_len = 1 + rng() % 6;
        std::string text, needle;
        for (std::size_t i = 0; i < text_len; ++i) text.push_back(alphabet[rng() % alphabet.size()]);
        for (std::size_t i = 0; i < needle_len; ++i) {
            char c = alphabet[rng() % alphabet.size()];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
            needle.push_back(c);
        }
        ASSERT_EQ(contains_folded(text, needle), reference(text, needle)) << "'" << text << "' / '" << needle << "'";
    }
}

TEST(ContainsFolded, FindsTheNeedleAtEachOffsetOfALongText) {
    for (std::size_t at = 0; at + 5 <= 100; ++at) {
        std::string text(100, 'e');
        text.replace(at, 5, "ERROR");
        text[at + 2] = 'r';  // mixed case
        EXPECT_TRUE(contains_folded(text, "error")) << at;
        text[at + 4] = 'x';
        EXPECT_FALSE(contains_folded(text, "error")) << at;
    }
}

}  // namespace
}  // namespace trawlex::search::matcher
