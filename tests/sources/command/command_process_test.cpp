/*
 * Checks the process layer on its own, with real shell commands and no source on top. Most tests
 * start a command, drain its two pipes and then wait for its raw status; the others watch its
 * process group, its signal state or its open descriptors through /proc. Starting is expected to
 * fail at once for a bad directory or a NUL byte. Commands that would outlive a test are killed
 * and reaped in it.
 */
#include "sources/command/command_process.hpp"

#include "base/os_error.hpp"
#include "command_test_support.hpp"
#include "sources/streamed_test_support.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace trawlex::sources::command {
namespace {

// Owns the descriptor, so the pipe is closed on return. A read cut short by a signal is repeated;
// end of file and other errors both end the loop with what has been gathered so far.
std::string read_all(base::UniqueFd fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

struct Finished {
    std::string out;
    std::string err;
    // The raw status from wait, not an exit code: it needs WIFEXITED and its kin. It stays -1 if
    // the command could not be started or waited for.
    int status = -1;
};

// Both pipes are read to their end before the wait, so the command is not left blocked on a full
// pipe while the test waits for its exit. A failed start is reported and gives an empty result.
Finished run(const std::string& text, const std::optional<std::string>& dir = std::nullopt) {
    auto started = CommandProcess::start(text, dir);
    EXPECT_TRUE(started.ok()) << started.error().message;
    if (!started) return {};
    auto& process = *started.value();
    Finished finished;
    // Small outputs only: one pipe is read to its end before the other.
    finished.out = read_all(process.take_stdout());
    finished.err = read_all(process.take_stderr());
    auto status = process.wait();
    EXPECT_TRUE(status.ok());
    if (status) finished.status = status.value();
    return finished;
}

struct OutputCase {
    const char* name;
    const char* command;
    const char* out;
    const char* err;
    int exit_code;
};

class CommandOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(CommandOutput, EachStreamOnItsOwnPipeAndTheShellsExitStatus) {
    ::setenv("TRAWLEX_COMMAND_TEST", "from the app", 1);
    const auto& c = GetParam();
    const auto finished = run(c.command);
    EXPECT_EQ(finished.out, c.out);
    EXPECT_EQ(finished.err, c.err);
    // WEXITSTATUS means something only after a normal exit, so a death by signal ends the test
    // here.
    ASSERT_TRUE(WIFEXITED(finished.status));
    EXPECT_EQ(WEXITSTATUS(finished.status), c.exit_code);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandOutput,
    ::testing::Values(OutputCase{"Stdout", "printf 'hello\\n'", "hello\n", "", 0},
                      OutputCase{"Both", "echo out; echo err >&2", "out\n", "err\n", 0},
                      OutputCase{"ExitStatus", "exit 3", "", "", 3},
                      // The whole text is one shell script: pipes, variables and quoting work.
                      OutputCase{"ShellSyntax", "echo 'a b' | tr a-z A-Z; x=1; echo \"$x\"", "A B\n1\n", "", 0},
                      OutputCase{"Environment", "printf '%s' \"$TRAWLEX_COMMAND_TEST\"", "from the app", "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandProcess, WorkingDirectoryIsEnteredWithoutTheShell) {
    trawlex::testing::TempDir tmp;
    // A name the shell would split and expand if it ever saw it.
    const auto dir = tmp / "a b;$(touch injected)";
    std::filesystem::create_directory(dir);
    // The directory is passed beside the command text, not inside it, so pwd must print the
    // semicolon and the $( ) unchanged.
    const auto finished = run("pwd", dir.string());
    EXPECT_EQ(finished.out, dir.string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(tmp / "injected"));
    EXPECT_FALSE(std::filesystem::exists(dir / "injected"));
}

TEST(CommandProcess, WithoutAWorkingDirectoryRunsInTheAppsOwn) {
    const auto finished = run("pwd");
    EXPECT_EQ(finished.out, std::filesystem::current_path().string() + "\n");
}

TEST(CommandProcess, AWorkingDirectoryThatCannotBeEnteredIsNamedWithTheSystemsText) {
    struct Case {
        const char* name;
        const char* dir;  // under the temporary directory
        int error;
    };
    // A component that does not exist gives ENOENT; going through or into the regular file
    // notes.txt gives ENOTDIR.
    const Case cases[] = {
        {"missing", "missing", ENOENT},
        {"missing parent", "missing/deeper", ENOENT},
        {"a file", "notes.txt", ENOTDIR},
        {"under a file", "notes.txt/sub", ENOTDIR},
    };
    trawlex::testing::TempDir tmp;
    std::ofstream(tmp / "notes.txt") << "not a directory\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = (tmp / c.dir).string();
        auto started = CommandProcess::start("echo never", dir);
        // The failure comes from start itself, so the caller learns of it without a process to
        // wait for.
        ASSERT_FALSE(started.ok());
        EXPECT_EQ(started.error().message, "cannot start in " + dir + ": " + base::os_error_text(c.error));
    }
}

TEST(CommandProcess, NulByteIsRejectedRatherThanCutShort) {
    using namespace std::string_literals;
    // The s suffix keeps the NUL and the bytes after it in the string. Passed on as a C string,
    // this one would run as just "echo a".
    EXPECT_FALSE(CommandProcess::start("echo a\0; rm -rf x"s, std::nullopt).ok());
    EXPECT_FALSE(CommandProcess::start("pwd", "/tmp\0/elsewhere"s).ok());
}

TEST(CommandProcess, GetsNoDescriptorBeyondTheStandardThree) {
    // As a library may leave one: without close-on-exec.
    base::UniqueFd leaked(::open("/dev/null", O_RDONLY));
    ASSERT_TRUE(leaked);
    // A number from 0 to 2 would be open in the command anyway and would prove nothing.
    ASSERT_GT(leaked.get(), STDERR_FILENO);
    const std::string fd = "/proc/self/fd/" + std::to_string(leaked.get());
    const auto finished = run("if [ -e " + fd + " ]; then echo inherited; else echo closed; fi; "
                              "[ -e /proc/self/fd/1 ] && [ -e /proc/self/fd/2 ] && echo standard");
    EXPECT_EQ(finished.out, "closed\nstandard\n");
}

TEST(CommandProcess, StartsWithDefaultSignalsAndAnEmptyMask) {
    // An ignored signal stays ignored across exec, so without a reset the command would inherit
    // this one.
    testing::IgnoredSigpipe as_the_app;
    sigset_t blocked;
    sigset_t previous;
    ::sigemptyset(&blocked);
    ::sigaddset(&blocked, SIGUSR1);
    // A child also inherits the signal mask of the thread that starts it; the old mask is put back
    // as soon as the command has ended.
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);
    // The kernel lists SigBlk before SigIgn, so the two hexadecimal masks come out in the order
    // they are read below.
    const auto finished = run("sed -n 's/^SigBlk:\t//p; s/^SigIgn:\t//p' /proc/self/status");
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    std::istringstream masks(finished.out);
    std::uint64_t blocked_mask = ~0ull;
    std::uint64_t ignored_mask = ~0ull;
    ASSERT_TRUE(masks >> std::hex >> blocked_mask >> ignored_mask) << finished.out;
    EXPECT_EQ(blocked_mask, 0u);
    // Bit n-1 stands for signal n. glibc's spawn leaves its own two internal signals (32 and
    // 33) ignored, which every program using them sets up again; all others are at default.
    constexpr std::uint64_t kGlibcInternal = (1ull << 31) | (1ull << 32);
    // SIGPIPE is signal 13, so had it stayed ignored, bit 12 would show here as 1000 in
    // hexadecimal.
    EXPECT_EQ(ignored_mask & ~kGlibcInternal, 0u) << std::hex << ignored_mask;
}

TEST(CommandProcess, KillGroupEndsTheShellAndWhatItStarted) {
    auto started = CommandProcess::start("sleep 100 & sleep 100", std::nullopt);
    ASSERT_TRUE(started.ok());
    auto& process = *started.value();
    const pid_t group = process.pid();
    // The shell leads its own group, which is why its pid can be used as the group's id from here
    // on.
    ASSERT_EQ(::getpgid(group), group);
    // At least two, not exactly three: a shell may replace itself with its last command instead of
    // forking for it.
    ASSERT_TRUE(sources::testing::eventually([&] { return testing::live_group_members(group) >= 2; }));

    ASSERT_TRUE(process.kill_group().ok());
    auto status = process.wait();
    ASSERT_TRUE(status.ok());
    ASSERT_TRUE(WIFSIGNALED(status.value()));
    EXPECT_EQ(WTERMSIG(status.value()), SIGKILL);
    // The wait reaped the shell alone. The sleeps die on their own time, so their end is polled
    // for.
    EXPECT_TRUE(sources::testing::eventually([&] { return testing::live_group_members(group) == 0; }));
    // Its id may belong to someone else now.
    EXPECT_FALSE(process.kill_group().ok());
}

TEST(CommandProcess, DroppingTheProcessLeavesItRunning) {
    pid_t pid = -1;
    {
        // The result owns the process object, so leaving this block destroys it while the command
        // is running.
        auto started = CommandProcess::start("sleep 100", std::nullopt);
        ASSERT_TRUE(started.ok());
        pid = started.value()->pid();
    }
    EXPECT_EQ(::kill(pid, 0), 0);
    int status = 0;
    // Signal 0 above would also succeed for a zombie. Here 0 means the child has not exited, and
    // that nobody else has reaped it.
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0);
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, &status, 0);
}

}  // namespace
}  // namespace trawlex::sources::command
