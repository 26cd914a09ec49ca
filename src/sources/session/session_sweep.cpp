#include "sources/session/session_sweep.hpp"

#include "base/unique_fd.hpp"
#include "sources/session/session_directory.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace trawlex::sources::session {

namespace {

std::vector<std::string> candidate_names(int dir_fd) {
    std::vector<std::string> names;
    const int listing_fd = ::dup(dir_fd);
    if (listing_fd < 0) return names;
    DIR* listing = ::fdopendir(listing_fd);
    if (listing == nullptr) {
        ::close(listing_fd);
        return names;
    }
    while (const dirent* entry = ::readdir(listing)) {
        if (is_session_file_name(entry->d_name)) names.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    return names;
}

// The file's size once it is deleted; nothing when it is in use, not a regular file, or no
// longer the file that was locked.
std::optional<std::uint64_t> remove_if_unused(int dir_fd, const std::string& name) {
    // Opened for writing, which an exclusive lock needs where locks are emulated (NFS); without
    // blocking, should a FIFO carry the name.
    base::UniqueFd fd(::openat(dir_fd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return std::nullopt;
    // Refused while any instance holds its shared lock on the file.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
    struct stat named {};
    if (::fstatat(dir_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) return std::nullopt;
    // Deleted while still locked: a writer that opened it meanwhile waits for the lock, then
    // finds it deleted and makes a new one.
    if (::unlinkat(dir_fd, name.c_str(), 0) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(opened.st_size);
}

}  // namespace

SweptFiles remove_unused_session_files(const std::filesystem::path& dir) {
    SweptFiles swept;
    const base::UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir_fd) return swept;
    for (const std::string& name : candidate_names(dir_fd.get())) {
        if (const auto bytes = remove_if_unused(dir_fd.get(), name)) {
            ++swept.files;
            swept.bytes += *bytes;
        }
    }
    return swept;
}

}  // namespace trawlex::sources::session
