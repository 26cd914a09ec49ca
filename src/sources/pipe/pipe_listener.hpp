#pragma once
// The pipes directory and the socket paths of pipe sources.

#include "base/result.hpp"
#include "sources/paths.hpp"

#include <filesystem>
#include <string_view>

namespace trawlex::sources::pipe {

// ~/.trawlex/pipes, created 0700 with ~/.trawlex when missing. Each of the two that exists must
// be a directory owned by this user: other users must not be able to reach or replace sockets.
base::Result<std::filesystem::path> pipes_dir(const Paths& paths);

// The socket path of a pipe source named `name` (a name that passed the pipe-name rule).
std::filesystem::path socket_path_for(const std::filesystem::path& pipes_dir, std::string_view name);

}  // namespace trawlex::sources::pipe
