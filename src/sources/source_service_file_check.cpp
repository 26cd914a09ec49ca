#include "sources/source_service_file_check.hpp"

#include "base/os_error.hpp"
#include "base/unique_fd.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace trawlex::sources::service {

namespace {

base::Error not_regular(const std::string& path) { return base::make_error(path + " is not a regular file"); }

// The system's text alone does not say which file it was about.
base::Error cannot_open(const std::string& path, int error_number) {
    return base::make_error(fmt::format("{}: {}", path, base::os_error_text(error_number)));
}

}  // namespace

base::Result<void> check_file_source_path(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return base::make_error("File not found: " + path);
    // A directory opens but never reads, so its source would load for ever without a word.
    if (S_ISDIR(st.st_mode)) return cannot_open(path, EISDIR);
    if (!S_ISREG(st.st_mode)) return not_regular(path);
    // Non-blocking, in case the path was replaced by a FIFO since it was examined.
    base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return cannot_open(path, errno);
    if (::fstat(fd.get(), &st) != 0) return base::make_error(base::os_error_text(errno));
    if (!S_ISREG(st.st_mode)) return not_regular(path);
    return {};
}

}  // namespace trawlex::sources::service
