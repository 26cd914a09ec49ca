/*
 * Identifies a socket file by its device and inode, and unlinks a path later on just when it still
 * holds that pair.
 */
#include "sources/source_handle_socket.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace trawlex::sources {

std::optional<SocketFileIdentity> SocketFileIdentity::of(const std::filesystem::path& path) {
    struct stat st {};
    // lstat does not follow a symbolic link, so a link to a socket counts as no socket.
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
