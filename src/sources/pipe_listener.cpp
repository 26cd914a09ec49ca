/*
 * Prepares the place and the socket that writers connect to. The home directory and two
 * directories under it are made in turn, a name becomes a file path in the inner one, and that
 * path is bound and set listening. The functions share no state: failures come back as error
 * values, and the caller owns the returned descriptor.
 */
#include "sources/pipe_listener.hpp"

#include "base/os_error.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace trawlex::sources::pipe {

base::Result<std::filesystem::path> pipes_dir(const Paths& paths) {
    std::error_code ec;
    std::filesystem::create_directories(paths.home, ec);
    if (ec) return base::make_error(base::os_error_text(ec.value()));
    const std::filesystem::path root = paths.trawlex_dir();
    if (auto made = ensure_private_dir(root); !made) return made.take_error();
    std::filesystem::path dir = paths.pipes_dir();
    if (auto made = ensure_private_dir(dir); !made) return made.take_error();
    return dir;
}

std::filesystem::path socket_path_for(const std::filesystem::path& pipes_dir, std::string_view name) {
    return pipes_dir / (std::string(name) + ".sock");
}

base::Result<base::UniqueFd> bind_pipe_listener(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // The terminating NUL must fit too: with the 108-byte sun_path of Linux, a path of 107 bytes
    // passes and one of 108 is refused.
    if (text.size() >= sizeof(address.sun_path)) return base::make_error("path must be shorter than SUN_LEN");
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);

    (void)::unlink(path.c_str());
    base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return base::make_error(base::os_error_text(errno));
    // bind fails with EADDRINUSE while a file exists at the path, hence the unlink before it.
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return base::make_error(base::os_error_text(errno));
    }
    // Only this user's writers may connect; the directory is private too.
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd.get(), SOMAXCONN) != 0) {
        // Saved first because the unlink may overwrite errno.
        const int err = errno;
        (void)::unlink(path.c_str());
        return base::make_error(base::os_error_text(err));
    }
    return fd;
}

}  // namespace trawlex::sources::pipe
