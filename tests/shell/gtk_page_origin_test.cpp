#include "shell/gtk_page_origin.hpp"

#include "shell/gtk_bridge_script.hpp"
#include "shell/gtk_invoke_key.hpp"

#include <gtest/gtest.h>

#include <set>

namespace trawlex::shell {
namespace {

TEST(PageOriginTest, OnlyTheAppsOwnOriginCounts) {
    struct Case {
        const char* uri;
        bool own;
    };
    const Case cases[] = {
        {"trawlex://localhost/index.html", true},
        {"trawlex://localhost/", true},
        {"trawlex://localhost", true},
        {"trawlex://localhost?x=1", true},
        {"trawlex://localhost.evil.com/index.html", false},
        {"trawlex://localhost:8080/index.html", false},
        {"trawlex://localhostx/", false},
        {"trawlex://other/index.html", false},
        {"https://localhost/index.html", false},
        {"file:///tmp/dropped.log", false},
        {"about:blank", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_page_uri(c.uri), c.own) << c.uri;
}

TEST(PageOriginTest, EntryFileAddress) {
    EXPECT_EQ(page_uri("index.html"), "trawlex://localhost/index.html");
    EXPECT_EQ(page_uri("/index.html"), "trawlex://localhost/index.html");
}

TEST(InvokeKeyTest, KeysAreRandomHexOf128Bits) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        std::string key = make_invoke_key();
        ASSERT_EQ(key.size(), 32u);
        EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
        seen.insert(key);
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(InvokeKeyTest, Comparison) {
    EXPECT_TRUE(invoke_keys_equal("abc", "abc"));
    EXPECT_FALSE(invoke_keys_equal("abc", "abd"));
    EXPECT_FALSE(invoke_keys_equal("abc", "ab"));
    EXPECT_FALSE(invoke_keys_equal("", "a"));
}

TEST(BridgeScriptTest, TheKeyAppearsOnceAsAStringLiteral) {
    const std::string key = make_invoke_key();
    const std::string script = bridge_script(key);
    const std::string literal = "const KEY = \"" + key + "\";";
    ASSERT_NE(script.find(literal), std::string::npos);
    EXPECT_EQ(script.find(key, script.find(literal) + literal.size()), std::string::npos);
    EXPECT_NE(script.find(kInvokeHandlerName), std::string::npos);
}

}  // namespace
}  // namespace trawlex::shell
