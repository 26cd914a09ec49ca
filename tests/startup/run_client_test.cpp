// The executable itself, started without a display: client mode, help and usage errors must never
// reach GTK, and version requests go to window mode (which then needs a display) without printing
// anything.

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

// The first line of the usage text.
constexpr const char* kUsage = "Query trawlex logs from the terminal.";

struct Case {
    std::vector<std::string> args;
    int code;
    const char* out;  // what standard output starts with
    const char* err;  // what standard error starts with
};

TEST(Executable, DecidesTheModeBeforeTheDisplay) {
    const Case cases[] = {
        {{"sources"}, 1, "", kClientLine},
        {{"query", "needle", "--limit", "3"}, 1, "", kClientLine},
        {{"--automation", "sources"}, 1, "", kClientLine},
        // Help: the usage text on standard output.
        {{"--help"}, 0, kUsage, ""},
        {{"-h"}, 0, kUsage, ""},
        {{"sources", "--help"}, 0, kUsage, ""},
        // A subcommand that does not fit its definition: what is wrong, then the usage text.
        {{"tail"}, 2, "", "trawlex: --source is required\n\nQuery trawlex logs"},
        {{"query"}, 2, "", "trawlex: query argument is required\n\nQuery trawlex logs"},
        {{"tail", "--source", "x", "--last", "ten"}, 2, "", "trawlex: --last must be a number, not \"ten\"\n\n"},
        {{"query", "x", "--context", "-1"}, 2, "", "trawlex: --context needs a value\n\n"},
        {{"histogram", "--buckets", "many"}, 2, "", "trawlex: --buckets must be a number, not \"many\"\n\n"},
        // Window mode: nothing printed but the display failure, so no version text.
        {{"--version"}, 1, "", kNoDisplay},
        {{"nosuch"}, 1, "", kNoDisplay},
        {{}, 1, "", kNoDisplay},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        auto got = run_without_display(c.args);
        EXPECT_EQ(got.code, c.code);
        EXPECT_TRUE(got.out.starts_with(c.out)) << got.out;
        if (*c.out == '\0') {
            EXPECT_EQ(got.out, "");
        }
        if (c.err == kNoDisplay) {
            EXPECT_EQ(got.err, c.err);
        } else if (*c.err == '\0') {
            EXPECT_EQ(got.err, "");
        } else {
            EXPECT_TRUE(got.err.starts_with(c.err)) << got.err;
            EXPECT_EQ(got.err.find("display"), std::string::npos) << got.err;
        }
        if (c.err == kClientLine) {
            EXPECT_NE(got.err.find("/.trawlex/cli.sock"), std::string::npos) << got.err;
        }
        // Help and usage errors carry the whole usage text.
        const std::string& usage = c.code == 0 ? got.out : got.err;
        if (c.code != 1) {
            EXPECT_TRUE(usage.ends_with("\n  trawlex --help\n      Print this text\n")) << usage;
        }
    }
}

}  // namespace
