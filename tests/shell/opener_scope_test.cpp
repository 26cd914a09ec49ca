/*
 * Pins down which URLs the opener scope lets through. The built-in scope runs against a table of
 * permitted and refused URLs, hand-built scopes show how allow and deny patterns combine, and the
 * refusal message is compared word for word.
 */
#include "shell/opener_scope.hpp"

#include <gtest/gtest.h>

namespace trawlex::shell {
namespace {

TEST(OpenerScope, DefaultUrls) {
    struct Case {
        std::string_view url;
        bool permitted;
    };
    const Case cases[] = {
        {"https://github.com/trawlex/trawlex/issues?q=1#x", true},
        {"http://localhost:8080/", true},
        {"mailto:support@example.com", true},
        {"tel:+15551234", true},
        {"file:///etc/passwd", false},
        {"file://localhost/home", false},
        {"trawlex://localhost/index.html", false},
        {"javascript:alert(1)", false},
        {"data:text/html,hi", false},
        {"vscode://file/x", false},
        {"ftp://example.com", false},
        {"/etc/passwd", false},
        {" https://example.com", false},
        {"", false},
    };
    const UrlScope& scope = opener_scope();
    EXPECT_EQ(scope.allow(), (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
    EXPECT_TRUE(scope.deny().empty());
    for (const Case& c : cases) EXPECT_EQ(scope.permits(c.url), c.permitted) << c.url;
}

TEST(OpenerScope, DenyPatternWins) {
    const UrlScope scope({"https://*"}, {"https://evil.example/*"});
    EXPECT_TRUE(scope.permits("https://example.com/"));
    EXPECT_FALSE(scope.permits("https://evil.example/x"));
    // Without an allow pattern an https URL is refused too; having no deny match is not enough.
    EXPECT_FALSE(UrlScope().permits("https://example.com/"));
}

TEST(OpenerScope, RejectionText) {
    EXPECT_EQ(opener_rejection_text("file:///etc/passwd"), "not allowed to open url `file:///etc/passwd`");
}

}  // namespace
}  // namespace trawlex::shell
