#pragma once
// The directory that holds the session files of streamed sources, the names of the files in it,
// and the creation of the private directories the sources keep under the home directory.

#include "base/result.hpp"
#include "base/uuid.hpp"
#include "sources/paths.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace trawlex::sources::session {

// Where session files live; creates nothing.
std::filesystem::path session_dir(const Paths& paths);

// "<source id>.log", the id in its canonical text.
std::string session_file_name(const base::Uuid& source_id);
// Whether `name` is one that session_file_name gives: anything else in the directory is not ours.
bool is_session_file_name(std::string_view name);

// Creates `dir` and every missing parent with mode 0700; components that exist are kept as they
// are, but each must be a directory. Errors name the directory that could not be made:
// "cannot create directory <dir>: <the system's text>".
base::Result<void> create_private_directories(const std::filesystem::path& dir);

}  // namespace trawlex::sources::session
