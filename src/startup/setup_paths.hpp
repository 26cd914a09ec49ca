#pragma once
// Where the app keeps its files: from HOME and the XDG variables, or from the account's home
// directory when HOME is not set (as a login without an environment has it).

#include "base/result.hpp"
#include "sources/paths.hpp"

#include <filesystem>

namespace trawlex::startup {

// Fails only when no home directory can be determined at all.
base::Result<sources::Paths> resolve_paths();

// The web view's own data (local storage), created 0700 when missing.
std::filesystem::path webview_data_dir(const sources::Paths& paths);

}  // namespace trawlex::startup
