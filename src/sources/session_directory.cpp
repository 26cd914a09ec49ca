#include "sources/session_directory.hpp"

#include "base/os_error.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace trawlex::sources::session {

std::filesystem::path session_dir(const Paths& paths) { return paths.session_dir(); }

base::Result<void> create_private_directories(const std::filesystem::path& dir) {
    std::filesystem::path prefix;
    for (const auto& component : dir.lexically_normal()) {
        prefix /= component;
        if (component.empty()) continue;  // the empty last component of a trailing "/"
        if (::mkdir(prefix.c_str(), 0700) == 0) continue;
        const int err = errno;
        if (err != EEXIST) return base::make_error(base::os_error_text(err));
        struct stat st {};
        if (::stat(prefix.c_str(), &st) != 0) return base::make_error(base::os_error_text(errno));
        if (!S_ISDIR(st.st_mode)) return base::make_error(base::os_error_text(ENOTDIR));
    }
    return {};
}

}  // namespace trawlex::sources::session
