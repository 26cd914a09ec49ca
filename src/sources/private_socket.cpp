#include "sources/private_socket.hpp"

#include "base/os_error.hpp"
#include "sources/private_socket_probe.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace trawlex::sources {

namespace {

std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// Whether a listener accepts connections at `address`. The kernel's socket table answers without
// a connection, which a live pipe would take for a writer; a connection is tried only where the
// table shows no listener, and then reaches none unless the table cannot see it. The probe never
// blocks: a full listen queue (EAGAIN) means a live listener too.
bool someone_listens(const SocketFileIdentity& file, const sockaddr_un& address) {
    if (kernel_lists_listener(file)) return true;
    base::UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!probe) return false;
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
    return errno == EAGAIN || errno == EINPROGRESS;
}

void remove_stale_socket(const std::filesystem::path& path, const sockaddr_un& address) {
    const auto file = SocketFileIdentity::of(path);
    if (!file || someone_listens(*file, address)) return;
    (void)::unlink(path.c_str());
}

}  // namespace

base::Result<base::UniqueFd> bind_private_listener(const std::filesystem::path& path) {
    const auto address = socket_address(path);
    if (!address) return base::make_error("path must be shorter than SUN_LEN");
    remove_stale_socket(path, *address);

    base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return base::make_error(base::os_error_text(errno));
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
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
