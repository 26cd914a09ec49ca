/*
 * Puts a shell script and a symbolic link into the local bin directory, and answers whether each
 * is present and whether that directory is on the PATH. Both installs create the directory first,
 * then hand a small creating function to replace_by_rename, which owns the temporary name, the
 * retries and the final swap. Inside the helpers errors travel as errno values and become text
 * where a Result is returned. The PATH check reads the process's own value first and starts login
 * shells only when that one lacks the directory.
 */
#include "sources/helper/helper_install.hpp"

#include "base/os_error.hpp"
#include "base/utf8.hpp"
#include "sources/helper/helper_install_login_path.hpp"
#include "sources/session/session_directory.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace trawlex::sources::cli_helper {

namespace {

// `nc -N` closes the socket when its input ends; Debian's netcat-openbsd waits otherwise.
constexpr std::string_view kScript =
    "#!/bin/sh\n"
    "# txpipe \xE2\x80\x94 pipe a process's output to a trawlex source\n"
    "# Usage: your-command 2>&1 | txpipe <source-name>\n"
    "NAME=\"${1}\"\n"
    "if [ -z \"$NAME\" ]; then\n"
    "  echo \"txpipe: usage: your-command 2>&1 | txpipe <source-name>\" >&2\n"
    "  exit 1\n"
    "fi\n"
    "SOCKET=\"${HOME}/.trawlex/pipes/${NAME}.sock\"\n"
    "if [ ! -S \"$SOCKET\" ]; then\n"
    "  echo \"txpipe: no pipe source named '${NAME}' found \xE2\x80\x94 open trawlex and create one\" >&2\n"
    "  exit 1\n"
    "fi\n"
    "exec nc -N -U \"$SOCKET\"\n";

std::string path_text(const std::filesystem::path& p) { return base::decode_lossy_utf8(p.native()); }

// Returns 0 or an errno value. write may take fewer bytes than offered, so the view shrinks by
// what was taken: of 10 bytes with 4 taken, the next call offers the last 6.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // No errno comes with a zero count, and retrying could loop forever, so it is reported as
        // EIO.
        if (n == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Builds the new entry under a temporary name beside `target` and renames it over the old one,
// so a reader sees either the old entry or the complete new one. `make(tmp)` creates the entry
// (failing with EEXIST when the name is taken) and answers 0 or an errno value.
template <class Make>
base::Result<void> replace_by_rename(const std::filesystem::path& target, Make make) {
    // Each instantiation has its own counter, so the script and the link both start at 0; the
    // target's file name in the temporary name keeps them apart, as in ".txpipe.4242.0.tmp".
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Appended piece by piece: g++ 12 at -O3 takes `"." + temporary` for an overlapping copy
        // (a false -Wrestrict).
        std::string name = ".";
        name += target.filename().string();
        name += '.';
        name += std::to_string(::getpid());
        name += '.';
        name += std::to_string(counter++);
        name += ".tmp";
        // The temporary entry shares the target's directory because rename cannot cross file
        // systems.
        const std::filesystem::path tmp = target.parent_path() / name;
        const int err = make(tmp);
        if (err == EEXIST) continue;  // a leftover of an earlier run with the same pid
        if (err != 0) return base::make_error(base::os_error_text(err));
        if (::rename(tmp.c_str(), target.c_str()) != 0) {
            // Saved first, since unlink may overwrite errno.
            const int rename_err = errno;
            ::unlink(tmp.c_str());
            return base::make_error(base::os_error_text(rename_err));
        }
        return {};
    }
    return base::make_error(base::os_error_text(EEXIST));
}

int create_script(const std::filesystem::path& tmp) {
    // O_EXCL turns a taken name into EEXIST, which makes replace_by_rename try the next number.
    // That return skips the unlink below, so an entry this call did not create stays untouched.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    int err = write_all(fd, kScript);
    // fchmod, not the creation mode, so the user's umask cannot take the execute bits away.
    if (err == 0 && ::fchmod(fd, 0755) != 0) err = errno;
    // A delayed write failure can surface only at close, so it counts too, unless an earlier error
    // is already held.
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) ::unlink(tmp.c_str());
    return err;
}

// Compares whole entries between colons, so "/a/bin" is found in "/usr/bin:/a/bin" but not in
// "/a/bin2" or "/a/bin/". For the last entry colon is npos, and substr then takes the rest.
bool has_entry(std::string_view list, std::string_view wanted) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = list.find(':', start);
        if (list.substr(start, colon == std::string_view::npos ? colon : colon - start) == wanted) return true;
        if (colon == std::string_view::npos) return false;
        start = colon + 1;
    }
}

bool path_lists(std::string_view list, std::string_view wanted) {
    return base::is_valid_utf8(list) && has_entry(list, wanted);
}

}  // namespace

std::string_view pipe_helper_script() { return kScript; }

bool check_installed(const Paths& paths) {
    struct stat st {};
    if (::stat((paths.local_bin() / "txpipe").c_str(), &st) != 0) return false;
    return (st.st_mode & 0111) != 0;
}

base::Result<std::string> install(const Paths& paths) {
    const std::filesystem::path dir = paths.local_bin();
    if (auto made = session::create_private_directories(dir); !made) return made.take_error();
    const std::filesystem::path script = dir / "txpipe";
    if (auto written = replace_by_rename(script, create_script); !written) return written.take_error();
    return path_text(script);
}

bool check_trawlex_cli_installed(const Paths& paths) {
    struct stat st {};
    return ::stat((paths.local_bin() / "trawlex").c_str(), &st) == 0;
}

base::Result<std::filesystem::path> running_executable() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return base::make_error(base::os_error_text(ec.value()));
    return exe;
}

base::Result<std::string> install_trawlex_cli(const Paths& paths) {
    auto exe = running_executable();
    if (!exe) return exe.take_error();
    return install_trawlex_cli(paths, *exe);
}

base::Result<std::string> install_trawlex_cli(const Paths& paths, const std::filesystem::path& executable) {
    const std::filesystem::path dir = paths.local_bin();
    if (auto made = session::create_private_directories(dir); !made) return made.take_error();
    const std::filesystem::path link = dir / "trawlex";
    // symlink refuses an existing name with EEXIST instead of replacing it, which is what the
    // retry loop relies on.
    auto linked = replace_by_rename(link, [&](const std::filesystem::path& tmp) {
        return ::symlink(executable.c_str(), tmp.c_str()) == 0 ? 0 : errno;
    });
    if (!linked) return linked.take_error();
    return path_text(link);
}

PathCheck PathCheck::from_environment() {
    PathCheck check;
    if (const char* path = std::getenv("PATH")) check.process_path = path;
    return check;
}

bool check_local_bin_in_path(const Paths& paths) { return check_local_bin_in_path(paths, PathCheck::from_environment()); }

bool check_local_bin_in_path(const Paths& paths, const PathCheck& check) {
    const std::string wanted = path_text(paths.local_bin());
    if (check.process_path && path_lists(*check.process_path, wanted)) return true;
    // Each shell gets the full timeout, so the two defaults at 3000 ms can block the caller for
    // about 6 seconds.
    for (const auto& shell : check.login_shells) {
        const auto shell_path = login_shell_path(shell, check.shell_timeout);
        if (shell_path && path_lists(*shell_path, wanted)) return true;
    }
    return false;
}

}  // namespace trawlex::sources::cli_helper
