/*
 * Checks the commands that put the helper script and the app's link into the fixture's local bin
 * directory: the matching check must say no before the install and yes after it, and the install
 * must return the path it created. A last test covers finding that directory on PATH.
 */
#include "commands/helper_commands.hpp"

#include "source_context_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace trawlex::commands::helpers {
namespace {

using testing::ContextFixture;

TEST(HelperCommands, InstallsTheScriptInLocalBin) {
    ContextFixture f;
    EXPECT_FALSE(check_cli_installed(f.ctx));
    auto installed = install_cli_helper(f.ctx);
    ASSERT_TRUE(installed.ok()) << installed.error().message;
    EXPECT_EQ(installed.value(), (f.paths.local_bin() / "txpipe").string());
    EXPECT_TRUE(check_cli_installed(f.ctx));
}

TEST(HelperCommands, LinksTheAppInLocalBin) {
    ContextFixture f;
    EXPECT_FALSE(check_trawlex_cli_installed(f.ctx));
    auto linked = install_trawlex_cli(f.ctx);
    ASSERT_TRUE(linked.ok()) << linked.error().message;
    EXPECT_EQ(linked.value(), (f.paths.local_bin() / "trawlex").string());
    EXPECT_TRUE(std::filesystem::is_symlink(linked.value()));
    EXPECT_TRUE(check_trawlex_cli_installed(f.ctx));
}

TEST(HelperCommands, LocalBinOnTheProcessPath) {
    ContextFixture f;
    const char* old = std::getenv("PATH");
    // Copied because setenv() may invalidate the pointer getenv() returned.
    const std::string saved = old ? old : "";
    const std::string with = "/usr/bin:" + f.paths.local_bin().string();
    ::setenv("PATH", with.c_str(), 1);
    // The result is kept and PATH restored before the expectation, so later tests see the old
    // value either way.
    const bool found = check_local_bin_in_path(f.ctx);
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace trawlex::commands::helpers
