// The executable itself, started without a display: client mode must never reach GTK, and help
// or version requests go to window mode (which then needs a display) without printing help.

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Outcome {
    int code = -1;
    std::string out;
    std::string err;
};

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the executable with no DISPLAY or WAYLAND_DISPLAY and a temporary HOME.
Outcome run_without_display(const std::vector<std::string>& args) {
    trawlex::testing::TempDir dir;
    const std::string home = "HOME=" + dir.path().string();
    std::vector<std::string> env_text = {home, "PATH=/usr/bin:/bin", "XDG_RUNTIME_DIR=" + dir.path().string()};
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<std::string> argv_text = {TRAWLEX_EXECUTABLE};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    const auto out_path = dir / "out";
    const auto err_path = dir / "err";
    pid_t pid = fork();
    if (pid == 0) {
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(argv[0], argv.data(), env.data());
        ::_exit(127);
    }
    Outcome outcome;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) outcome.code = WEXITSTATUS(status);
    outcome.out = slurp(out_path);
    outcome.err = slurp(err_path);
    return outcome;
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
