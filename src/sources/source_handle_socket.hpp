#pragma once
// Which file a pipe source's socket path held when it was bound, so that deleting it later never
// removes a socket that another source of the same name has bound there since.

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace trawlex::sources {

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
