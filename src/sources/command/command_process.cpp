#include "sources/command/command_process.hpp"

#include "base/os_error.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

extern char** environ;

namespace trawlex::sources::command {

namespace {

struct Pipe {
    base::UniqueFd read;
    base::UniqueFd write;
};

// Close-on-exec from the start, so that a command another thread spawns meanwhile does not
// inherit this one's pipe and keep it open.
base::Result<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return base::make_error(base::os_error_text(errno));
    return Pipe{base::UniqueFd(fds[0]), base::UniqueFd(fds[1])};
}

// The child's failed chdir comes back as the spawn's error alone, like a failed exec of the
// shell; a directory that cannot be entered now is what the error was about.
bool can_enter(const std::string& dir) {
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(dir.c_str(), X_OK) == 0;
}

// A NUL byte would silently cut the text short and run, or enter, something else.
bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

class SpawnFileActions {
public:
    SpawnFileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnFileActions() {
        if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;

    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
    bool ok_ = false;
};

class SpawnAttributes {
public:
    SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attributes_) == 0; }
    ~SpawnAttributes() {
        if (ok_) ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    bool ok() const { return ok_; }
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
    bool ok_ = false;
};

}  // namespace

std::optional<std::string> exit_status_text(int wait_status) {
    if (WIFEXITED(wait_status)) return "exited with code " + std::to_string(WEXITSTATUS(wait_status));
    if (WIFSIGNALED(wait_status)) return "killed by signal " + std::to_string(WTERMSIG(wait_status));
    return std::nullopt;
}

base::Result<std::unique_ptr<CommandProcess>> CommandProcess::start(const std::string& command_text,
                                                                    const std::optional<std::string>& working_dir) {
    if (has_nul(command_text) || (working_dir && has_nul(*working_dir))) {
        return base::make_error(base::os_error_text(EINVAL));
    }
    auto out = make_pipe();
    if (!out) return out.take_error();
    auto err = make_pipe();
    if (!err) return err.take_error();

    SpawnFileActions actions;
    SpawnAttributes attributes;
    if (!actions.ok() || !attributes.ok()) return base::make_error(base::os_error_text(ENOMEM));
    int rc = ::posix_spawn_file_actions_adddup2(actions.get(), out->write.get(), STDOUT_FILENO);
    if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(actions.get(), err->write.get(), STDERR_FILENO);
    if (rc == 0 && working_dir) rc = ::posix_spawn_file_actions_addchdir_np(actions.get(), working_dir->c_str());
    // Only the three standard streams go to the command: whatever a library opened without
    // close-on-exec stays with the app.
    if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
    // The command runs as from a terminal: the app's ignored SIGPIPE (and any mask a thread set)
    // would leave `producer | head -1` writing into a closed pipe for ever.
    sigset_t every_signal;
    sigset_t no_signal;
    ::sigfillset(&every_signal);
    ::sigemptyset(&no_signal);
    if (rc == 0) rc = ::posix_spawnattr_setsigdefault(attributes.get(), &every_signal);
    if (rc == 0) rc = ::posix_spawnattr_setsigmask(attributes.get(), &no_signal);
    // Group 0: the child leads a new group, whose id is its pid.
    if (rc == 0) {
        rc = ::posix_spawnattr_setflags(attributes.get(),
                                        POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    if (rc == 0) rc = ::posix_spawnattr_setpgroup(attributes.get(), 0);
    if (rc != 0) return base::make_error(base::os_error_text(rc));

    const char* argv[] = {"sh", "-c", command_text.c_str(), nullptr};
    pid_t pid = -1;
    rc = ::posix_spawnp(&pid, "sh", actions.get(), attributes.get(), const_cast<char* const*>(argv), environ);
    if (rc != 0 && working_dir && !can_enter(*working_dir)) {
        return base::make_error(fmt::format("cannot start in {}: {}", *working_dir, base::os_error_text(rc)));
    }
    if (rc != 0) return base::make_error(base::os_error_text(rc));
    // The write ends close here, so the pipes end when the command's side lets go of them.
    return std::unique_ptr<CommandProcess>(new CommandProcess(pid, std::move(out->read), std::move(err->read)));
}

CommandProcess::~CommandProcess() {
    // Cheap, and keeps a command that already ended from lingering as a zombie.
    if (!reaped_) (void)::waitpid(pid_, nullptr, WNOHANG);
}

base::Result<void> CommandProcess::kill_group() {
    if (reaped_) return base::make_error(base::os_error_text(ESRCH));
    if (::kill(-pid_, SIGKILL) != 0) return base::make_error(base::os_error_text(errno));
    return {};
}

base::Result<int> CommandProcess::wait() {
    if (reaped_) return base::make_error(base::os_error_text(ECHILD));
    int status = 0;
    for (;;) {
        const pid_t waited = ::waitpid(pid_, &status, 0);
        if (waited == pid_) break;
        if (waited < 0 && errno == EINTR) continue;
        return base::make_error(base::os_error_text(waited < 0 ? errno : ECHILD));
    }
    reaped_ = true;
    exit_status_ = status;
    return status;
}

bool CommandProcess::try_reap() {
    if (reaped_) return true;
    int status = 0;
    const pid_t waited = ::waitpid(pid_, &status, WNOHANG);
    if (waited == pid_) exit_status_ = status;
    // ECHILD: nothing left to wait for, which ends the wait as well.
    if (waited == pid_ || (waited < 0 && errno == ECHILD)) reaped_ = true;
    return reaped_;
}

bool CommandProcess::has_exited(pid_t pid) {
    siginfo_t info{};
    for (;;) {
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == pid;
        // ECHILD: already reaped, which means it has exited as well.
        if (errno != EINTR) return true;
    }
}

base::UniqueFd CommandProcess::exit_descriptor() const {
    if (reaped_) return base::UniqueFd();
    return base::UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
}

}  // namespace trawlex::sources::command
