#pragma once
// The command-line socket on disk: its private directory, binding it, and telling our own socket
// file from anything else found at the path.

#include "base/result.hpp"
#include "base/unique_fd.hpp"
#include "sources/paths.hpp"

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace trawlex::ipc {

// ~/.trawlex/cli.sock, after making sure that ~/.trawlex is a directory of ours (created 0700
// when missing). The socket file itself is not touched.
base::Result<std::filesystem::path> cli_sock_path(const sources::Paths& paths);

// Removes a socket file left at `path` (anything else there is left alone and the bind fails),
// binds, makes the file 0600 and listens.
base::Result<base::UniqueFd> bind_cli_listener(const std::filesystem::path& path);

// Which file a path names, so that the server removes only the socket it bound.
struct SocketFileIdentity {
    dev_t device = 0;
    ino_t inode = 0;

    static std::optional<SocketFileIdentity> of(const std::filesystem::path& path);
    friend bool operator==(const SocketFileIdentity&, const SocketFileIdentity&) = default;
};

// Unlinks `path` when it still names the socket file that was bound.
void remove_socket_file(const std::filesystem::path& path, const std::optional<SocketFileIdentity>& bound);

}  // namespace trawlex::ipc
