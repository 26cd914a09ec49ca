/*
 * Runs a shell in its own process group, collects what it prints through a pipe, and holds both
 * the output and the shell's exit to one deadline. After the spawn, login_shell_path polls the
 * pipe and a pidfd together; read_available takes the output and reaped collects the exit status.
 * If the output ends first, wait_for_exit uses the time that is left, and kill_and_reap ends the
 * group once it runs out. Each return after a successful spawn comes after the child was waited
 * for, so no zombie is left.
 */
#include "sources/helper/helper_install_login_path.hpp"

#include "base/unique_fd.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

extern char** environ;

namespace trawlex::sources::cli_helper {

namespace {

using Clock = std::chrono::steady_clock;

using Fd = base::UniqueFd;

// By system call: glibc 2.36's <sys/pidfd.h> declares pidfd_open without C linkage.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Rounded up, so 0.3 ms left gives 1 and 0 means the deadline has passed. The result is never
// negative, which poll would take as waiting without limit.
int millis_until(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Reads what the pipe holds; false at end of output or on an error.
bool read_available(int fd, std::string& out) {
    // Returns after one successful read: the pipe is in blocking mode, so reading again without a
    // new poll could hang past the deadline.
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

// waitpid gives 0 while the child still runs. ECHILD counts as reaped because no such child is
// left to wait for.
bool reaped(pid_t pid) {
    int status = 0;
    pid_t r;
    do r = ::waitpid(pid, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    return r == pid || (r < 0 && errno == ECHILD);
}

// The negative pid addresses the whole group, whose id equals the child's pid because it was
// spawned with process group 0.
void kill_and_reap(pid_t pid) {
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Reaps the child once it ends, or kills its process group at the deadline.
void wait_for_exit(pid_t pid, int pidfd, Clock::time_point deadline) {
    for (;;) {
        if (reaped(pid)) return;
        const int left = millis_until(deadline);
        if (left == 0) break;
        if (pidfd >= 0) {
            pollfd fd{pidfd, POLLIN, 0};
            ::poll(&fd, 1, left);
        } else {
            // Without a pidfd the exit is checked every 10 ms.
            const timespec pause{0, 10'000'000};
            ::nanosleep(&pause, nullptr);
        }
    }
    kill_and_reap(pid);
}

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

std::optional<std::string> login_shell_path(const std::filesystem::path& shell, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;

    Fd null_in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    Fd null_out(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    int ends[2];
    if (null_in.get() < 0 || null_out.get() < 0 || ::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    Fd read_end(ends[0]);
    Fd write_end(ends[1]);

    SpawnSetup setup;
    // dup2 clears close-on-exec on the copies, so the shell gets these three streams while the
    // originals close at exec.
    posix_spawn_file_actions_adddup2(&setup.actions, null_in.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, write_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, null_out.get(), STDERR_FILENO);
    // Ignored signals and the blocked mask survive exec, so both are reset for the shell.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&setup.attr, &all);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setpgroup(&setup.attr, 0);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    const std::string program = shell.string();
    char arg_login[] = "-l";
    char arg_command[] = "-c";
    char script[] = "printf '%s' \"$PATH\"";
    char* argv[] = {const_cast<char*>(program.c_str()), arg_login, arg_command, script, nullptr};
    pid_t pid = -1;
    if (::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr, argv, environ) != 0) return std::nullopt;
    // While the parent holds a write end, the pipe cannot report end of output.
    write_end.reset();
    null_in.reset();
    null_out.reset();

    // Without a pidfd (old kernels) poll ignores the negative descriptor and only the output is
    // watched until it ends.
    Fd exited(open_pidfd(pid));
    std::string out;
    for (;;) {
        pollfd fds[2] = {{read_end.get(), POLLIN, 0}, {exited.get(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, millis_until(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            kill_and_reap(pid);
            return std::nullopt;
        }
        // A hangup also sets revents; the read then returns 0 and ends the loop.
        if (fds[0].revents != 0 && !read_available(read_end.get(), out)) break;
        if (fds[1].revents != 0 && reaped(pid)) {
            // The shell has written all it will; a background job it left may hold the pipe open.
            for (pollfd pending{read_end.get(), POLLIN, 0};
                 ::poll(&pending, 1, 0) > 0 && read_available(read_end.get(), out);) {
            }
            return out;
        }
    }
    // The output is complete here, so it is returned even if the shell must be killed.
    wait_for_exit(pid, exited.get(), deadline);
    return out;
}

}  // namespace trawlex::sources::cli_helper
