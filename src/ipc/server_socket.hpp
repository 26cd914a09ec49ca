#pragma once
// The command-line socket on disk: its private directory and binding it. Telling our own socket
// file from anything else found at the path is sources::SocketFileIdentity's.

#include "base/result.hpp"
#include "base/unique_fd.hpp"
#include "sources/paths.hpp"

#include <filesystem>

namespace trawlex::ipc {

// ~/.trawlex/cli.sock, after making sure that ~/.trawlex is a directory of ours (created 0700
// when missing). The socket file itself is not touched.
base::Result<std::filesystem::path> cli_sock_path(const sources::Paths& paths);

// Removes a socket file left at `path` (anything else there is left alone and the bind fails),
// binds, makes the file 0600 and listens.
base::Result<base::UniqueFd> bind_cli_listener(const std::filesystem::path& path);

}  // namespace trawlex::ipc
