#pragma once
// The pipes directory and the listening socket of a pipe source.

#include "base/result.hpp"
#include "base/unique_fd.hpp"
#include "sources/paths.hpp"

#include <filesystem>
#include <string_view>

namespace trawlex::sources::pipe {

// ~/.trawlex/pipes, created 0700 with ~/.trawlex when missing. Each of the two that exists must
// be a directory owned by this user: other users must not be able to reach or replace sockets.
base::Result<std::filesystem::path> pipes_dir(const Paths& paths);

// The socket path of a pipe source named `name` (a name that passed the pipe-name rule).
std::filesystem::path socket_path_for(const std::filesystem::path& pipes_dir, std::string_view name);

// Deletes any file at `path`, binds a listening Unix-domain stream socket there and makes it
// 0600. Errors are the system's text.
base::Result<base::UniqueFd> bind_pipe_listener(const std::filesystem::path& path);

}  // namespace trawlex::sources::pipe
