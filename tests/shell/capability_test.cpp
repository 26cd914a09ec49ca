/*
 * Checks which plugin operations a window may call, first against the application's own capability
 * and then against a two-entry manifest table built here. The application tests go through
 * check_app_capabilities(), app_capabilities(), allowed() and rejection_text(). The others hand a
 * Capability, made of window patterns and permission names, to resolve_capabilities() and look at
 * the result or its error. The last test exercises glob_match by itself.
 */
#include "shell/capability.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "shell/capability_glob.hpp"

namespace trawlex::shell {
namespace {

TEST(Capability, MainWindowResolvesToItsGrants) {
    // Ends the test if the built-in capability does not resolve, since the checks below would then
    // say nothing useful.
    ASSERT_TRUE(check_app_capabilities().ok());
    const ResolvedCapabilities& caps = app_capabilities();
    const auto& ops = caps.allowed_operations();
    // An added or lost grant changes this total, so a deliberate change to the permissions must
    // change the number too. Swapping one grant for another keeps it at 98.
    EXPECT_EQ(ops.size(), 98u);  // 88 of the core's default sets, 10 granted one by one
    EXPECT_TRUE(std::is_sorted(ops.begin(), ops.end(), [](auto& a, auto& b) { return a.operation < b.operation; }));
    for (const auto& grant : ops) EXPECT_EQ(grant.windows, std::vector<std::string>{"main"}) << grant.operation;
    EXPECT_TRUE(caps.denied_operations().empty());
    EXPECT_EQ(permission_manifests().size(), 15u);
}

TEST(Capability, AllowedAndRefusedOperations) {
    struct Case {
        std::string_view window;
        std::string_view operation;
        bool allowed;
    };
    // Many refused names sit next to a granted one of the same plugin, such as dialog save beside
    // dialog open, or process exit beside process restart. Granting a whole plugin by mistake
    // would therefore fail here.
    const Case cases[] = {
        {"main", "plugin:window|start_dragging", true},
        {"main", "plugin:window|internal_toggle_maximize", true},
        {"main", "plugin:window|is_maximized", true},
        {"main", "plugin:event|listen", true},
        {"main", "plugin:event|unlisten", true},
        {"main", "plugin:app|version", true},
        {"main", "plugin:dialog|open", true},
        {"main", "plugin:dialog|message", true},
        {"main", "plugin:updater|check", true},
        {"main", "plugin:updater|download", true},
        {"main", "plugin:updater|install", true},
        {"main", "plugin:updater|download_and_install", true},
        {"main", "plugin:process|restart", true},
        {"main", "plugin:opener|open_url", true},
        {"main", "plugin:opener|reveal_item_in_dir", true},
        // Everything that changes the window, quits, reads the matches or opens paths is refused.
        {"main", "plugin:process|exit", false},
        {"main", "plugin:cli|cli_matches", false},
        {"main", "plugin:dialog|ask", false},
        {"main", "plugin:dialog|confirm", false},
        {"main", "plugin:dialog|save", false},
        {"main", "plugin:window|set_title", false},
        {"main", "plugin:window|set_size", false},
        {"main", "plugin:window|set_position", false},
        {"main", "plugin:window|close", false},
        {"main", "plugin:webview|create_webview_window", false},
        {"main", "plugin:opener|open_path", false},
        {"main", "plugin:nosuch|thing", false},
        // The exact name only.
        {"main", "plugin:window|start_dragging ", false},
        {"main", "window|start_dragging", false},
        {"main", "", false},
        // Another window holds nothing.
        {"other", "plugin:window|start_dragging", false},
        {"", "plugin:dialog|open", false},
        {"main2", "plugin:dialog|open", false},
    };
    for (const Case& c : cases) EXPECT_EQ(allowed(c.window, c.operation), c.allowed) << c.window << " " << c.operation;
}

TEST(Capability, RejectionText) {
    EXPECT_EQ(rejection_text("main", "plugin:process|exit"), "`plugin:process|exit` is not allowed in window `main`");
}

// A small manifest set to show how permissions combine.
constexpr std::array<std::string_view, 2> kOps = {"open", "close_all"};
// The operation close_all is governed by the permission allow-close-all: the underscore becomes a
// hyphen in the permission's name.
constexpr std::array<std::string_view, 2> kDefault = {"allow-open", "allow-close-all"};
// This default set names itself. Resolving it has to end in an error instead of expanding forever.
constexpr std::array<std::string_view, 1> kLoopDefault = {"loop:default"};
const std::array<PermissionManifest, 2> kManifests = {{
    {"thing", "thing", kOps, kDefault, {}},
    {"loop", "loop", {}, kLoopDefault, {}},
}};

// Resolves one capability for a single window pattern. The capability and its window array are
// local, so the result must not point into them after the return. On failure the test is marked
// failed and the caller goes on with an empty result.
ResolvedCapabilities resolve(std::span<const std::string_view> permissions, std::string_view window = "w*") {
    const std::string_view windows[] = {window};
    const Capability cap{"test", "", windows, permissions};
    auto r = resolve_capabilities(std::span(&cap, 1), kManifests);
    EXPECT_TRUE(r.ok()) << r.error().message;
    return r ? std::move(r).value() : ResolvedCapabilities{};
}

TEST(Capability, DenyWinsOverAllow) {
    // The default brings in both allow permissions and the deny takes close_all away again, while
    // open stays granted.
    const std::string_view perms[] = {"thing:default", "thing:deny-close-all"};
    ResolvedCapabilities caps = resolve(perms);
    EXPECT_TRUE(caps.allowed("window-1", "plugin:thing|open"));
    EXPECT_FALSE(caps.allowed("window-1", "plugin:thing|close_all"));
    EXPECT_FALSE(caps.allowed("main", "plugin:thing|open"));  // pattern "w*"
}

TEST(Capability, UnknownPermissionsFail) {
    for (std::string_view bad : {"thing:allow-nothing", "nosuch:default", "thing", "thing:allow-open-x", "loop:default"}) {
        const std::string_view perms[] = {bad};
        const std::string_view windows[] = {"main"};
        const Capability cap{"test", "", windows, perms};
        auto r = resolve_capabilities(std::span(&cap, 1), kManifests);
        // This must be an ASSERT, because r.error() is read next and exists only after a failure.
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_NE(r.error().message.find("unknown permission"), std::string::npos) << r.error().message;
    }
}

TEST(GlobMatch, Patterns) {
    struct Case {
        std::string_view pattern, text;
        bool match;
    };
    // The pattern has to cover the whole text, so "*.js" refuses "x.js.map". A star may match
    // nothing and may cross a slash. For "a*b*c" and "aXbYc" the stars take X and Y; "aXbY" fails
    // because no c is left.
    const Case cases[] = {
        {"main", "main", true},        {"main", "mai", false},        {"main", "main ", false},
        {"*", "", true},               {"*", "a/b", true},            {"https://*", "https://a/b?c", true},
        {"https://*", "http://a", false}, {"a*b*c", "aXbYc", true},   {"a*b*c", "aXbY", false},
        {"*.js", "x.js.map", false},   {"**", "anything", true},      {"", "", true},
        {"", "x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

}  // namespace
}  // namespace trawlex::shell
