// JSON-syntax numbers read exactly and ordered by value.

#include "search/decimal.hpp"

#include <gtest/gtest.h>

namespace trawlex::search::matcher {
namespace {

TEST(ReadDecimal, AcceptsJsonNumbersOnly) {
    for (const char* text :
         {"0", "-0", "7", "200", "-12.5", "0.001", "1e3", "1E+3", "2.5e-7", "123456789012345678901234567890"}) {
        EXPECT_TRUE(read_decimal(text)) << text;
    }
    // Each text breaks one rule of the JSON number form: "1." has no digit after the point, "01" a
    // leading zero, "1e+" an exponent without digits. Blanks fail too, as the whole text has to be
    // the number.
    for (const char* text : {"", "-", "+1", "01", " 1", "1 ", "1.", ".5", "1e", "1e+", "0x10", "abc", "1,5", "NaN"}) {
        EXPECT_FALSE(read_decimal(text)) << text;
    }
}

// The result is compared with -1, 0 or 1 itself, so a compare that returned some other positive or
// negative number would fail here.
TEST(CompareDecimal, OrdersByValue) {
    const struct {
        const char *a, *b;
        int expected;
    } cases[] = {
        {"200", "100", 1},
        {"100", "100", 0},
        {"100", "100.0", 0},
        {"1e2", "100", 0},
        {"0.1e3", "100", 0},
        {"99", "100", -1},
        {"1000", "999.999", 1},
        {"-5", "3", -1},
        {"-5", "-3", -1},
        {"-0", "0", 0},
        {"0", "0.0001", -1},
        {"-0.0001", "0", -1},
        {"0.12", "0.125", -1},
        {"0.001", "0.01", -1},
        // Beyond 2^53 a double would call these equal.
        {"9007199254740993", "9007199254740992", 1},
        {"1e400", "1e399", 1},
        {"-1e400", "1", -1},
    };
    for (const auto& c : cases) {
        auto a = read_decimal(c.a), b = read_decimal(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        EXPECT_EQ(compare(*a, *b), c.expected) << c.a << " vs " << c.b;
        // Swapping the two sides has to flip the sign. Equal pairs need no case of their own,
        // since -0 is 0.
        EXPECT_EQ(compare(*b, *a), -c.expected) << c.b << " vs " << c.a;
    }
}

}  // namespace
}  // namespace trawlex::search::matcher
