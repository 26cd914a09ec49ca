#include "shell/gtk_page_origin.hpp"

#include "shell/gtk_bridge_script.hpp"
#include "shell/gtk_invoke_key.hpp"
#include "shell/page_files.hpp"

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

TEST(PageOriginTest, ADevelopmentServerOriginCountsExactly) {
    struct Case {
        const char* uri;
        bool own;
    };
    const Case cases[] = {
        {"http://localhost:1420/", true},
        {"http://localhost:1420", true},
        {"http://localhost:1420/src/main.tsx?t=1", true},
        {"http://localhost:1420#top", true},
        {"http://localhost:14200/", false},
        {"http://localhost:142/", false},
        {"http://localhost/", false},
        {"http://localhost:1420.evil.com/", false},
        {"http://localhost:1420@evil.com/", false},
        {"http://127.0.0.1:1420/", false},
        {"https://localhost:1420/", false},
        {"ws://localhost:1420/", false},
        {"trawlex://localhost/index.html", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_page_uri(c.uri, "http://localhost:1420"), c.own) << c.uri;
    EXPECT_FALSE(is_page_uri("http://localhost:1420/", ""));
}

TEST(PageOriginTest, EntryFileAddress) {
    EXPECT_EQ(page_uri("index.html"), "trawlex://localhost/index.html");
    EXPECT_EQ(page_uri("/index.html"), "trawlex://localhost/index.html");
    EXPECT_EQ(page_uri("/", "http://localhost:1420"), "http://localhost:1420/");
}

TEST(PageOriginTest, DevelopmentServerOrigin) {
    EXPECT_EQ(dev_server_origin("http://localhost:1420/").value(), "http://localhost:1420");
    EXPECT_EQ(dev_server_origin("http://localhost:1420/app/").value(), "http://localhost:1420");
    for (const char* bad : {"https://localhost:1420/", "http://localhost:1420", "http:///", "localhost:1420/"})
        EXPECT_FALSE(dev_server_origin(bad).ok()) << bad;
}

TEST(PageOriginTest, UserScriptPatternNamesTheHost) {
    EXPECT_EQ(user_script_pattern("trawlex://localhost"), "trawlex://localhost/*");
    EXPECT_EQ(user_script_pattern("http://localhost:1420"), "http://localhost/*");
}

TEST(PageOriginTest, DevelopmentServerPolicyIsThePagePolicyWithItsSocket) {
    const std::string policy = dev_server_content_security_policy("http://localhost:1420");
    std::string expected(kContentSecurityPolicy);
    const std::string connect = "connect-src 'self'";
    expected.replace(expected.find(connect), connect.size(), connect + " ws://localhost:1420");
    EXPECT_EQ(policy, expected);
    EXPECT_NE(policy.find("script-src 'self';"), std::string::npos);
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
    const std::string script = bridge_script(key, kPageOrigin);
    const std::string literal = "const KEY = \"" + key + "\";";
    ASSERT_NE(script.find(literal), std::string::npos);
    EXPECT_EQ(script.find(key, script.find(literal) + literal.size()), std::string::npos);
    EXPECT_NE(script.find(kInvokeHandlerName), std::string::npos);
}

TEST(BridgeScriptTest, ChecksTheWindowsOrigin) {
    const std::string key = make_invoke_key();
    EXPECT_NE(bridge_script(key, kPageOrigin).find(R"(location.host !== "trawlex://localhost") return;)"),
              std::string::npos);
    const std::string dev = bridge_script(key, "http://localhost:1420");
    EXPECT_NE(dev.find(R"(location.host !== "http://localhost:1420") return;)"), std::string::npos);
    EXPECT_EQ(dev.find("trawlex://localhost"), std::string::npos);
    // The origin is a string literal, whatever it holds.
    EXPECT_NE(bridge_script(key, "a\"b").find(R"("a\"b")"), std::string::npos);
}

}  // namespace
}  // namespace trawlex::shell
