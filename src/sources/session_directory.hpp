#pragma once
// The directory that holds the session files of streamed sources, and the creation of the
// private directories the sources keep under the home directory.

#include "base/result.hpp"
#include "sources/paths.hpp"

#include <filesystem>

namespace trawlex::sources::session {

// Where session files live; creates nothing.
std::filesystem::path session_dir(const Paths& paths);

// Creates `dir` and every missing parent with mode 0700; components that exist are kept as they
// are, but each must be a directory. Errors are the system's text.
base::Result<void> create_private_directories(const std::filesystem::path& dir);

}  // namespace trawlex::sources::session
