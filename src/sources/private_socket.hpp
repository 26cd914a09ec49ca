#pragma once
// Unix-domain sockets that only this user may reach (pipe sources, the command-line socket): the
// bind that makes the file 0600, and which file a socket path held when it was bound, so that
// deleting it later never removes a socket that someone else has bound there since.

#include "base/result.hpp"
#include "base/unique_fd.hpp"

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace trawlex::sources {

// Binds a listening stream socket at `path`, makes the file 0600 and listens. A socket file that
// nobody listens on any more (left by a run that ended) is replaced. A socket that still takes
// connections belongs to a live listener, another instance of the app among them, and stays, as
// does anything that is not a socket: the bind then fails with the system's text rather than
// cutting the listener off. A path too long for a socket address is "path must be shorter than
// SUN_LEN".
base::Result<base::UniqueFd> bind_private_listener(const std::filesystem::path& path);

struct SocketFileIdentity {
    dev_t device;
    ino_t inode;

    // The socket at `path` now, if a socket is there.
    static std::optional<SocketFileIdentity> of(const std::filesystem::path& path);
};

// Deletes the file at `path` if it is still `bound`; failures are of no consequence (a later bind
// replaces a stale file).
void unlink_socket_if_same(const std::filesystem::path& path, const std::optional<SocketFileIdentity>& bound);

}  // namespace trawlex::sources
