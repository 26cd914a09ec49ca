#pragma once
// The command-line socket on disk: its private directory. Binding it (a stale socket replaced, a
// live one kept) is sources::bind_private_listener's.

#include "base/result.hpp"
#include "sources/paths.hpp"

#include <filesystem>

namespace trawlex::ipc {

// ~/.trawlex/cli.sock, after making sure that ~/.trawlex is a directory of ours and 0700
// (created so when missing). The socket file itself is not touched.
base::Result<std::filesystem::path> cli_sock_path(const sources::Paths& paths);

}  // namespace trawlex::ipc
