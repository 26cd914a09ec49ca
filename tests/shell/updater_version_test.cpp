/*
 * Checks how semantic versions are parsed and ordered. A table of pairs is parsed and compared in
 * both directions, and a list of malformed texts must be refused with an error that quotes the
 * text.
 */
#include "shell/updater_version.hpp"

#include <gtest/gtest.h>

namespace trawlex::shell {
namespace {

int order(std::string_view a, std::string_view b) {
    auto va = parse_semantic_version(a);
    auto vb = parse_semantic_version(b);
    EXPECT_TRUE(va) << a;
    EXPECT_TRUE(vb) << b;
    // 99 is none of the results the table expects, so a text that fails to parse cannot pass for
    // an ordering.
    if (!va || !vb) return 99;
    auto c = compare_versions(*va, *vb);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

TEST(UpdaterVersionTest, Order) {
    struct Case {
        std::string_view a, b;
        int expected;
    } cases[] = {
        {"0.2.26", "0.2.26", 0},
        {"0.2.27", "0.2.26", 1},
        {"0.2.26", "0.2.27", -1},
        {"0.10.0", "0.9.9", 1},  // numbers, not text
        {"1.0.0", "0.99.99", 1},
        {"0.2.100", "0.2.99", 1},
        {"1.0.0-alpha", "1.0.0", -1},  // a pre-release is lower than its release
        {"1.0.0-rc.1", "0.9.9", 1},
        {"1.0.0-alpha", "1.0.0-alpha.1", -1},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},  // numbers before words
        {"1.0.0-alpha.beta", "1.0.0-beta", -1},
        {"1.0.0-beta.2", "1.0.0-beta.11", -1},  // numeric identifiers as numbers
        {"1.0.0-beta.11", "1.0.0-rc.1", -1},
        {"1.0.0+build.5", "1.0.0", 0},  // build metadata takes no part
        {"1.0.0-rc.1+b", "1.0.0-rc.1", 0},
        {"18446744073709551615.0.0", "18446744073709551614.9.9", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(order(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        // Swapping the pair must negate the result: 1 becomes -1 and 0 stays 0.
        EXPECT_EQ(order(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(UpdaterVersionTest, InvalidVersionsAreRefused) {
    // The last text is one above the largest unsigned 64-bit number, which the table above still
    // accepts.
    for (std::string_view text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "v1.2.3", "1.2.3-",
                                  "1.2.3-a..b", "1.2.3-01", "1.2.3+", "1.2.3-a_b", " 1.2.3", "1.2.3 ", "-1.2.3",
                                  "1.2.x", "18446744073709551616.0.0"}) {
        auto v = parse_semantic_version(text);
        ASSERT_FALSE(v) << text;
        EXPECT_EQ(v.error().message, "invalid version `" + std::string(text) + "`");
    }
    EXPECT_TRUE(parse_semantic_version("0.0.0"));
    // A lone 0 and a leading zero before a letter are allowed, unlike the purely numeric 01
    // refused above.
    EXPECT_TRUE(parse_semantic_version("1.2.3-0.a-b.0a"));
}

}  // namespace
}  // namespace trawlex::shell
