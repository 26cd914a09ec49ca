// The executable itself, started without a display: client mode must never reach GTK, and help
// or version requests go to window mode (which then needs a display) without printing help.

#include "support/run_client.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the executable with no DISPLAY or WAYLAND_DISPLAY and a temporary HOME.
trawlex::testing::ClientRun run_without_display(const std::vector<std::string>& args) {
    trawlex::testing::TempDir dir;
    return trawlex::testing::run_client(TRAWLEX_EXECUTABLE, dir.path(), args);
}

// No app runs in the test's home: the client's connection message.
constexpr const char* kClientLine = "trawlex: Cannot connect to trawlex at ";
constexpr const char* kNoDisplay = "trawlex: cannot open a display (the window needs an X11 or Wayland session)\n";

struct Case {
    std::vector<std::string> args;
    const char* err;
};

TEST(Executable, DecidesTheModeBeforeTheDisplay) {
    const Case cases[] = {
        {{"sources"}, kClientLine},
        {{"query", "needle", "--limit", "3"}, kClientLine},
        {{"--automation", "sources"}, kClientLine},
        // Window mode: nothing printed but the display failure, so no help or version text.
        {{"--help"}, kNoDisplay},
        {{"--version"}, kNoDisplay},
        {{"sources", "--help"}, kNoDisplay},
        {{"nosuch"}, kNoDisplay},
        {{}, kNoDisplay},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        auto got = run_without_display(c.args);
        EXPECT_EQ(got.code, 1);
        if (c.err == kClientLine) {
            EXPECT_TRUE(got.err.starts_with(kClientLine)) << got.err;
            EXPECT_NE(got.err.find("/.trawlex/cli.sock"), std::string::npos) << got.err;
        } else {
            EXPECT_EQ(got.err, c.err);
        }
        EXPECT_EQ(got.out, "");
    }
}

}  // namespace
