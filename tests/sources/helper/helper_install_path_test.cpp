#include "sources/helper/helper_install.hpp"
#include "sources/helper/helper_install_login_path.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

namespace trawlex::sources::cli_helper {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Login shells stand in as small scripts that answer the way real ones do, or misbehave.
class LocalBinInPathTest : public ::testing::Test {
protected:
    testing::TempDir home;
    Paths paths = Paths::under_home(home.path());
    std::string local_bin = (home / ".local/bin").string();

    fs::path shell(const std::string& name, const std::string& body) {
        const fs::path p = home / name;
        std::ofstream(p) << "#!/bin/sh\n" << body;
        fs::permissions(p, fs::perms::owner_all);
        return p;
    }
    // Prints `path` only when asked as a login shell is, reading its (empty) input first.
    fs::path printing(const std::string& name, const std::string& path) {
        return shell(name,
                     "cat >/dev/null\n"
                     "[ \"$1\" = -l ] && [ \"$2\" = -c ] && [ \"$3\" = \"printf '%s' \\\"\\$PATH\\\"\" ] || exit 2\n"
                     "printf '%s' '" + path + "'\n");
    }
};

TEST_F(LocalBinInPathTest, AnswersFromTheProcessPathOrTheLoginShells) {
    const fs::path missing = home / "no-such-shell";
    const fs::path listing = printing("listing", "/usr/bin:" + local_bin + ":/bin");
    const fs::path other = printing("other", "/usr/bin:" + local_bin + "/");
    const fs::path silent = shell("silent", "exit 0\n");
    const fs::path hanging = shell("hanging", "sleep 30\n");
    const fs::path invalid = shell("invalid", "printf '\\377:" + local_bin + "'\n");
    // Exits at once but leaves a job holding its output open.
    const fs::path job_pid = home / "job.pid";
    const fs::path detaching =
        shell("detaching", "sleep 30 &\necho $! > '" + job_pid.string() + "'\nprintf '%s' '" + local_bin + "'\n");

    struct Case {
        const char* name;
        std::optional<std::string> process_path;
        std::vector<fs::path> shells;
        bool expected;
    };
    const Case cases[] = {
        {"process PATH holds it", "/usr/bin:" + local_bin, {hanging}, true},
        {"only with a trailing slash, no shell says more", "/usr/bin:" + local_bin + "/", {silent, other}, false},
        {"trailing slash, a login shell has it", local_bin + "/", {listing}, true},
        {"PATH unset", std::nullopt, {listing}, true},
        {"missing shell skipped", "/usr/bin", {missing, listing}, true},
        {"silent shells", "/usr/bin", {silent, silent}, false},
        {"hanging shell times out, next one asked", "/usr/bin", {hanging, listing}, true},
        {"hanging shell only", "/usr/bin", {hanging}, false},
        {"shell output not UTF-8", "/usr/bin", {invalid}, false},
        {"process PATH not UTF-8", "\xff:" + local_bin, {}, false},
        {"shell leaves a job behind", "/usr/bin", {detaching}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathCheck check;
        check.process_path = c.process_path;
        check.login_shells = c.shells;
        // Only a hanging shell spends its time-out, and the shell asked after it must answer
        // within one too: 2 s spares a slow start on a busy machine. The detaching shell's job
        // holds the output open for 30 s, so a true answer shows that the shell's exit ended the
        // wait.
        const bool hangs = std::find(c.shells.begin(), c.shells.end(), hanging) != c.shells.end();
        check.shell_timeout = hangs ? 2s : 10s;
        EXPECT_EQ(check_local_bin_in_path(paths, check), c.expected);
    }
    pid_t job = 0;
    if (std::ifstream(job_pid) >> job) ::kill(job, SIGKILL);
}

TEST_F(LocalBinInPathTest, HungShellIsKilledWithItsProcessGroup) {
    const fs::path pid_file = home / "job.pid";
    const fs::path hanging = shell("hanging", "sleep 30 &\necho $! > '" + pid_file.string() + "'\nwait\n");
    // Long enough for a busy machine to start the job before the shell is killed.
    EXPECT_EQ(login_shell_path(hanging, 2s), std::nullopt);

    std::ifstream in(pid_file);
    pid_t job = 0;
    ASSERT_TRUE(in >> job);
    // Killed means gone, or a zombie until whoever inherited it reaps it.
    auto alive = [&] {
        std::ifstream stat("/proc/" + std::to_string(job) + "/stat");
        std::string pid, comm, state;
        return stat >> pid >> comm >> state && state != "Z";
    };
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (alive() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_FALSE(alive());
}

}  // namespace
}  // namespace trawlex::sources::cli_helper
