/*
 * Swaps a file for new contents by way of a temporary file in the same directory. The bytes are
 * written, flushed, given their mode and closed before the rename, so the target's name never
 * leads to a half-written program. A failure up to and including the rename removes the temporary
 * file and reports the system's error.
 */
#include "shell/updater_install.hpp"

#include "base/os_error.hpp"
#include "base/unique_fd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <string>

namespace trawlex::shell {
namespace {

base::Error os_failure(std::string_view what, const std::filesystem::path& path, int errnum) {
    return base::make_error(fmt::format("{} {}: {}", what, path.string(), base::os_error_text(errnum)));
}

// A write may take only part of the data, so the span is advanced by what was accepted; one
// interrupted by a signal is simply repeated.
base::Result<void> write_all(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_failure("cannot write", path, errno);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace

// Ask for this before replacing the program: Linux marks the link of a replaced executable as
// deleted, and the path then no longer resolves.
base::Result<std::filesystem::path> running_executable_path() {
    std::error_code ec;
    auto path = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec) return base::make_error(fmt::format("cannot find the running executable: {}", ec.message()));
    return path;
}

base::Result<void> replace_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
    // A bare file name has an empty parent path, which stands for the current directory.
    const auto dir = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    // Same directory, so the rename stays on one file system and is atomic.
    // Appended: g++ 12 at -O3 takes `"." + temporary` for an overlapping copy (a false -Wrestrict).
    std::string name = ".";
    name += target.filename().string();
    name += ".update-XXXXXX";
    std::string temp = (dir / name).string();
    // Fills in the X characters in place, so `temp` holds the real name afterwards.
    base::UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) return os_failure("cannot create", temp, errno);

    // Callers build the error before this runs, so `unlink` cannot overwrite the `errno` they
    // report.
    auto fail = [&](base::Error error) -> base::Result<void> {
        ::unlink(temp.c_str());
        return error;
    };
    if (auto ok = write_all(fd.get(), bytes, temp); !ok) return fail(ok.take_error());
    // Must come before the rename, or a crash could leave the new name on disk without its data.
    if (::fsync(fd.get()) != 0) return fail(os_failure("cannot flush", temp, errno));
    if (::fchmod(fd.get(), 0755) != 0) return fail(os_failure("cannot make executable", temp, errno));
    // Closed by hand so that a late write error is seen, and released so that it is not closed
    // twice.
    if (::close(fd.release()) != 0) return fail(os_failure("cannot close", temp, errno));
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(os_failure("cannot replace", target, errno));

    // The rename itself reaches the disk with the directory.
    base::UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The target is already replaced here, so a failed directory flush is not reported as a failed
    // install.
    if (dir_fd) ::fsync(dir_fd.get());
    return {};
}

}  // namespace trawlex::shell
