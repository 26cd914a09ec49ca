#pragma once
// Reaching the running app's command-line socket.

#include "base/result.hpp"
#include "base/unique_fd.hpp"

#include <filesystem>

namespace trawlex::cli_client {

// Creates the socket's directory when missing (the app does the same), then connects. Any
// failure to connect is "Cannot connect to trawlex at {path}.\nMake sure the trawlex app is running."
base::Result<base::UniqueFd> connect(const std::filesystem::path& socket_path);

}  // namespace trawlex::cli_client
