/*
 * Installs the pipe script and the command-line link below a temporary home, then checks the
 * files, their modes and the error texts. The script is also run for real in a child process,
 * against a Unix socket that the test itself serves. Both installers are repeated over an earlier
 * result, and the directory listing then shows whether temporary files stayed behind. All paths
 * derive from the fixture's home, so the user's own files are not touched.
 */
#include "sources/helper/helper_install.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

namespace trawlex::sources::cli_helper {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a content
// mismatch.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Masks off the file type and keeps the permission, set-id and sticky bits. A link is followed to
// its target.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// Spelled out here instead of being taken from pipe_helper_script, so that a change to the script
// has to be made in both places. In the last line, -N makes netcat shut down its side of the
// socket at the end of the input.
const std::string kExpectedScript =
    "#!/bin/sh\n"
    "# txpipe \u2014 pipe a process's output to a trawlex source\n"
    "# Usage: your-command 2>&1 | txpipe <source-name>\n"
    "NAME=\"${1}\"\n"
    "if [ -z \"$NAME\" ]; then\n"
    "  echo \"txpipe: usage: your-command 2>&1 | txpipe <source-name>\" >&2\n"
    "  exit 1\n"
    "fi\n"
    "SOCKET=\"${HOME}/.trawlex/pipes/${NAME}.sock\"\n"
    "if [ ! -S \"$SOCKET\" ]; then\n"
    "  echo \"txpipe: no pipe source named '${NAME}' found \u2014 open trawlex and create one\" >&2\n"
    "  exit 1\n"
    "fi\n"
    "exec nc -N -U \"$SOCKET\"\n";

// Each test gets a fresh home. The members are initialised in the order they are declared, so home
// has to stay first.
class HelperInstallTest : public ::testing::Test {
protected:
    testing::TempDir home;
    Paths paths = Paths::under_home(home.path());
    fs::path bin = home / ".local/bin";
};

// ---- the pipe helper script -------------------------------------------------------------

TEST_F(HelperInstallTest, InstallWritesTheExactScriptExecutable) {
    const mode_t old_mask = ::umask(077);  // the user's mask must not take the execute bits
    auto installed = install(paths);
    ::umask(old_mask);
    ASSERT_TRUE(installed.ok()) << installed.error().message;
    EXPECT_EQ(*installed, (bin / "txpipe").string());

    const std::string bytes = read_file(bin / "txpipe");
    EXPECT_EQ(bytes.size(), 433u);
    EXPECT_EQ(bytes, kExpectedScript);
    EXPECT_EQ(pipe_helper_script(), kExpectedScript);
    // Under the mask 077 a plainly created file would lose the group and other bits, so 0755 shows
    // that the mode was set explicitly. The directories do follow the mask: 0777 without 077 is
    // 0700.
    EXPECT_EQ(mode_of(bin / "txpipe"), 0755u);
    EXPECT_EQ(mode_of(home / ".local"), 0700u);
    EXPECT_EQ(mode_of(bin), 0700u);
    EXPECT_TRUE(check_installed(paths));
}

TEST_F(HelperInstallTest, InstallTwiceLeavesOneScriptAndNoTemporaries) {
    auto first = install(paths);
    auto second = install(paths);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(names_in(bin), std::set<std::string>{"txpipe"});
    EXPECT_EQ(read_file(bin / "txpipe"), kExpectedScript);
    EXPECT_EQ(mode_of(bin / "txpipe"), 0755u);
}

TEST_F(HelperInstallTest, ScriptWithoutExecuteBitIsNotInstalledUntilReinstalled) {
    EXPECT_FALSE(check_installed(paths));  // nothing there
    fs::create_directories(bin);
    std::ofstream(bin / "txpipe") << "old content\n";
    // Leaves the file present but not executable, which must count as not installed.
    fs::permissions(bin / "txpipe", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(check_installed(paths));

    ASSERT_TRUE(install(paths).ok());
    EXPECT_TRUE(check_installed(paths));
    EXPECT_EQ(read_file(bin / "txpipe"), kExpectedScript);
}

TEST_F(HelperInstallTest, InstallFailsNamingTheDirectoryWithTheSystemsText) {
    fs::create_directories(home / ".local");
    // The parent exists, so the failure comes from the last component, and the message must name
    // that directory.
    std::ofstream(home / ".local/bin") << "";  // a file where the directory belongs
    auto installed = install(paths);
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error().message,
              "cannot create directory " + (home / ".local/bin").string() + ": Not a directory (os error 20)");
}

// Runs the installed script as `txpipe [name] < input` with HOME set; its status and stderr.
struct ScriptRun {
    // Stays -1 when the script did not exit by itself, for example when a signal ended it.
    int status = -1;
    std::string stderr_text;
};

// Blocks until the script has ended. A null name passes no argument at all, which differs from an
// empty one. The error output goes to a file in home that each run truncates, so runs sharing a
// home must not overlap.
ScriptRun run_script(const fs::path& script, const fs::path& home, const char* name, const fs::path& input) {
    const fs::path err_file = home / "stderr.txt";
    // Everything the child needs is built before the fork: other threads may be running.
    std::string home_var = "HOME=" + home.string();
    char path_var[] = "PATH=/usr/bin:/bin";
    // This is the child's whole environment: HOME leads the script to the test's pipes directory,
    // and PATH is limited to the system directories where nc is looked for.
    char* env[] = {home_var.data(), path_var, nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open(input.c_str(), O_RDONLY);
        const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(err, 2);
        // The script's path is passed twice, as the file to run and as its argument zero. If exec
        // fails, the child leaves with 127 through _exit, which skips the parent's exit handlers
        // and buffered output.
        if (name) ::execle(script.c_str(), script.c_str(), name, static_cast<char*>(nullptr), env);
        else ::execle(script.c_str(), script.c_str(), static_cast<char*>(nullptr), env);
        ::_exit(127);
    }
    ScriptRun run;
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.stderr_text = read_file(err_file);
    return run;
}

TEST_F(HelperInstallTest, ScriptRefusesAMissingNameOrSource) {
    ASSERT_TRUE(install(paths).ok());
    std::ofstream(home / "input.txt") << "";
    struct Case {
        const char* name;
        std::string expected_stderr;
    };
    // The first two cases end at the script's check for an empty name, the third at its check for
    // the socket. None gets as far as netcat, so this test needs no nc.
    const Case cases[] = {
        {nullptr, "txpipe: usage: your-command 2>&1 | txpipe <source-name>\n"},
        {"", "txpipe: usage: your-command 2>&1 | txpipe <source-name>\n"},
        {"absent", "txpipe: no pipe source named 'absent' found \u2014 open trawlex and create one\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(no argument)");
        const ScriptRun run = run_script(bin / "txpipe", home.path(), c.name, home / "input.txt");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.stderr_text, c.expected_stderr);
    }
}

// The socket must see the end of the input, or the pipe source never ends its connection.
TEST_F(HelperInstallTest, ScriptForwardsItsInputAndClosesTheSocket) {
    if (::access("/usr/bin/nc", X_OK) != 0 && ::access("/bin/nc", X_OK) != 0) GTEST_SKIP() << "nc not installed";
    ASSERT_TRUE(install(paths).ok());
    fs::create_directories(paths.pipes_dir());
    const fs::path socket_path = paths.pipes_dir() / "demo.sock";

    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Strictly less, because the terminating zero that strcpy writes must fit too.
    ASSERT_LT(socket_path.native().size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, socket_path.c_str());
    // Bind and listen come before the script starts: it refuses to run unless the socket file
    // exists, and netcat could not connect without a listener.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    std::ofstream(home / "input.txt") << "first\nsecond\n";

    ScriptRun run;
    // The script runs on its own thread because run_script waits for it to end, while this thread
    // has to accept the connection and read.
    std::thread script([&] { run = run_script(bin / "txpipe", home.path(), "demo", home / "input.txt"); });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Accepting and reading share one deadline of ten seconds. The result is clamped at zero
    // because poll takes a negative timeout as no limit.
    auto millis_left = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<long long>(left.count(), 0));
    };
    std::string received;
    bool ended = false;
    pollfd pl{listener, POLLIN, 0};
    if (::poll(&pl, 1, millis_left()) == 1) {
        const int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        char buf[256];
        for (pollfd pc{conn, POLLIN, 0}; ::poll(&pc, 1, millis_left()) == 1;) {
            const ssize_t n = ::read(conn, buf, sizeof buf);
            if (n <= 0) {
                // Only a read of zero bytes means that the peer closed its side; a read error or a
                // timeout leaves ended false.
                ended = n == 0;
                break;
            }
            received.append(buf, static_cast<std::size_t>(n));
        }
        ::close(conn);  // lets a netcat that waits for the peer end either way
    }
    ::close(listener);
    // The join must come before run is read, since the other thread writes it.
    script.join();
    EXPECT_TRUE(ended) << "the socket stayed open after the input ended";
    EXPECT_EQ(received, "first\nsecond\n");
    EXPECT_EQ(run.status, 0) << run.stderr_text;
}

// ---- the command-line link ----------------------------------------------------------------

TEST_F(HelperInstallTest, LinkPointsAtTheGivenExecutableAndIsReplaced) {
    const fs::path first_copy = home / "app-1/trawlex", second_copy = home / "app-2/trawlex";
    for (const auto& p : {first_copy, second_copy}) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "";
    }
    EXPECT_FALSE(check_trawlex_cli_installed(paths));

    // Covers a first install, a repeat with the same target and a change of target. Each has to
    // succeed and leave the link pointing at the target just given.
    for (const auto& target : {first_copy, first_copy, second_copy}) {
        auto linked = install_trawlex_cli(paths, target);
        ASSERT_TRUE(linked.ok()) << linked.error().message;
        EXPECT_EQ(*linked, (bin / "trawlex").string());
        EXPECT_EQ(fs::read_symlink(bin / "trawlex"), target);
        EXPECT_TRUE(check_trawlex_cli_installed(paths));
    }
    EXPECT_EQ(names_in(bin), std::set<std::string>{"trawlex"});
}

TEST_F(HelperInstallTest, DanglingLinkIsNotInstalledAndGetsReplaced) {
    const fs::path gone = home / "gone/trawlex";
    ASSERT_TRUE(install_trawlex_cli(paths, gone).ok());
    // The link exists but its target does not, so the check has to look through the link.
    EXPECT_FALSE(check_trawlex_cli_installed(paths));

    // Without a target argument the link leads to the running executable, which /proc/self/exe
    // names.
    auto linked = install_trawlex_cli(paths);  // the running test binary
    ASSERT_TRUE(linked.ok()) << linked.error().message;
    EXPECT_EQ(fs::read_symlink(bin / "trawlex"), fs::read_symlink("/proc/self/exe"));
    EXPECT_TRUE(check_trawlex_cli_installed(paths));
}

TEST_F(HelperInstallTest, DirectoryAtTheLinksNameIsAnErrorAndStays) {
    fs::create_directories(bin / "trawlex");
    auto linked = install_trawlex_cli(paths, home / "app");
    ASSERT_FALSE(linked.ok());
    EXPECT_EQ(linked.error().message, "Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(bin / "trawlex"));
    // The failed attempt must not leave a temporary link beside the directory.
    EXPECT_EQ(names_in(bin), std::set<std::string>{"trawlex"});
}

// Replacing the link must never leave a moment in which it is missing.
TEST_F(HelperInstallTest, LinkIsNeverMissingWhileReplaced) {
    // The link must exist before the watcher starts, or its first look would count as missing.
    ASSERT_TRUE(install_trawlex_cli(paths, home / "a").ok());
    std::atomic<bool> stop{false};
    std::atomic<int> missing{0};
    std::thread watcher([&] {
        const fs::path link = bin / "trawlex";
        while (!stop.load()) {
            struct stat st {};
            // Looks at the link itself. Neither target exists, so following the link would fail
            // every time.
            if (::lstat(link.c_str(), &st) != 0) ++missing;
        }
    });
    // Starts with b because the link already points at a, so each of the 300 rounds changes the
    // target.
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(install_trawlex_cli(paths, home / (i % 2 ? "a" : "b")).ok());
    stop = true;
    watcher.join();
    EXPECT_EQ(missing.load(), 0);
}

}  // namespace
}  // namespace trawlex::sources::cli_helper
