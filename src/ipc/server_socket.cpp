#include "ipc/server_socket.hpp"

#include "base/os_error.hpp"
#include "sources/private_socket.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace trawlex::ipc {

base::Result<std::filesystem::path> cli_sock_path(const sources::Paths& paths) {
    std::error_code ec;
    std::filesystem::create_directories(paths.home, ec);
    if (ec) return base::make_error(base::os_error_text(ec.value()));
    if (auto made = sources::ensure_private_dir(paths.trawlex_dir()); !made) return made.take_error();
    return paths.cli_socket();
}

base::Result<base::UniqueFd> bind_cli_listener(const std::filesystem::path& path) {
    // Only a socket is replaced (a stale one from an earlier run, or another instance's); a
    // regular file or link at the path makes the bind fail instead of being deleted.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) (void)::unlink(path.c_str());
    return sources::bind_private_listener(path);
}

}  // namespace trawlex::ipc
