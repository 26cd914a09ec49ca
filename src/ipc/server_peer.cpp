/*
 * Asks the kernel for the user id behind a connected socket and compares it with ours.
 */
#include "ipc/server_peer.hpp"

#include <sys/socket.h>

namespace trawlex::ipc {

std::optional<uid_t> peer_uid(int socket_fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // A size that differs means the structure was not filled as expected, so the peer counts as
    // unknown and is refused.
    if (::getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials) {
        return std::nullopt;
    }
    return credentials.uid;
}

bool peer_allowed(std::optional<uid_t> peer, uid_t own) { return peer && *peer == own; }

}  // namespace trawlex::ipc
