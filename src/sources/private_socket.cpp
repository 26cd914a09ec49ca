#include "sources/private_socket.hpp"

#include "base/os_error.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace trawlex::sources {

base::Result<base::UniqueFd> bind_private_listener(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.size() >= sizeof(address.sun_path)) return base::make_error("path must be shorter than SUN_LEN");
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);

    base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return base::make_error(base::os_error_text(errno));
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return base::make_error(base::os_error_text(errno));
    }
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd.get(), SOMAXCONN) != 0) {
        const int err = errno;
        (void)::unlink(path.c_str());
        return base::make_error(base::os_error_text(err));
    }
    return fd;
}

std::optional<SocketFileIdentity> SocketFileIdentity::of(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
    return SocketFileIdentity{st.st_dev, st.st_ino};
}

void unlink_socket_if_same(const std::filesystem::path& path, const std::optional<SocketFileIdentity>& bound) {
    if (!bound) return;
    const auto now = SocketFileIdentity::of(path);
    if (!now || now->device != bound->device || now->inode != bound->inode) return;
    (void)::unlink(path.c_str());
}

}  // namespace trawlex::sources
