#pragma once
// A shell command line run as `sh -c <text>` in a process group of its own, with its standard
// output and standard error on pipes for the reader. Dropping the process never kills it: only
// kill_group() does, so a source that is stopped ends the command and everything it started.

#include "base/result.hpp"
#include "base/unique_fd.hpp"

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

namespace trawlex::sources::command {

// What a raw wait status says of the end: "exited with code N" or "killed by signal N".
std::optional<std::string> exit_status_text(int wait_status);

class CommandProcess {
public:
    // The command text is one argument to the shell; the working directory (the app's own
    // without one) is entered by the spawn itself, never through the shell. Fails with the
    // system's error text; for a directory that cannot be entered, "cannot start in <dir>: "
    // before it.
    static base::Result<std::unique_ptr<CommandProcess>> start(const std::string& command_text,
                                                               const std::optional<std::string>& working_dir);

    // Reaps the process if it has already exited; a running one is left running.
    ~CommandProcess();
    CommandProcess(const CommandProcess&) = delete;
    CommandProcess& operator=(const CommandProcess&) = delete;

    // Also the process group's id.
    pid_t pid() const { return pid_; }

    // The read ends of the pipes; each can be taken once.
    base::UniqueFd take_stdout() { return std::move(stdout_); }
    base::UniqueFd take_stderr() { return std::move(stderr_); }

    // SIGKILL to the whole group. Fails once the process has been waited for, since its id may
    // have been reused by then; until then even an exited shell holds its id, so the group's id
    // cannot be anyone else's.
    base::Result<void> kill_group();

    // Blocks until the shell exits and returns its raw wait status.
    // Not to be called at the same time as kill_group() or a second wait().
    base::Result<int> wait();

    // Reaps the shell if it has exited; true once it is gone.
    bool try_reap();

    // The raw wait status that wait() or try_reap() reaped; none before, or when someone else
    // reaped the shell.
    std::optional<int> exit_status() const { return exit_status_; }

    // A descriptor that turns readable when the shell exits (a pidfd), for waiting without a
    // thread; invalid when the system offers none.
    base::UniqueFd exit_descriptor() const;

    // Whether the shell with this id has exited, without reaping it, so that the id stays its
    // own until wait(). Touches no CommandProcess, so any thread may ask while the task runs.
    static bool has_exited(pid_t pid);

private:
    CommandProcess(pid_t pid, base::UniqueFd out, base::UniqueFd err)
        : pid_(pid), stdout_(std::move(out)), stderr_(std::move(err)) {}

    pid_t pid_;
    bool reaped_ = false;
    std::optional<int> exit_status_;
    base::UniqueFd stdout_;
    base::UniqueFd stderr_;
};

}  // namespace trawlex::sources::command
