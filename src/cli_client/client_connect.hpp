#pragma once
// Reaching the running app's command-line socket.

#include "base/result.hpp"
#include "base/unique_fd.hpp"
#include "sources/paths.hpp"

#include <filesystem>

namespace trawlex::cli_client {

// Makes sure the socket's directory is private (created 0700 when missing, set to 0700 when
// it exists, as the app does), then connects. Any failure to connect is
// "Cannot connect to trawlex at {path}.\nMake sure the trawlex app is running."
base::Result<base::UniqueFd> connect(const std::filesystem::path& socket_path);

// The paths of the environment; without HOME, "environment variable not found", the message
// the client reports for a socket path it cannot form.
base::Result<sources::Paths> paths_from_environment();

}  // namespace trawlex::cli_client
