#pragma once
// The pipe helper script `txpipe` and the `trawlex` link to the app in ~/.local/bin, with the
// checks the page makes before offering them. Each call is synchronous and keeps no state.

#include "base/result.hpp"
#include "sources/paths.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trawlex::sources::cli_helper {

// The script's bytes as installed.
std::string_view pipe_helper_script();

// The script exists (following links) and has an execute bit.
bool check_installed(const Paths& paths);
// Writes the script (mode 0755) by a temporary name and a rename; its path as text.
base::Result<std::string> install(const Paths& paths);

// The link resolves to an existing file.
bool check_trawlex_cli_installed(const Paths& paths);
// Points the link at the running executable (the real path of /proc/self/exe), replacing any
// link there by a rename; its path as text.
base::Result<std::string> install_trawlex_cli(const Paths& paths);
// The same with the link's target given.
base::Result<std::string> install_trawlex_cli(const Paths& paths, const std::filesystem::path& executable);

// The real path of the running executable.
base::Result<std::filesystem::path> running_executable();

struct PathCheck {
    // The process's own PATH; nothing when unset.
    std::optional<std::string> process_path;
    // Asked in order when the process's PATH lacks the directory; missing ones are skipped.
    std::vector<std::filesystem::path> login_shells{"zsh", "bash"};
    std::chrono::milliseconds shell_timeout{3000};

    static PathCheck from_environment();
};

// ~/.local/bin is an entry of the process's PATH or of a login shell's PATH, compared exactly.
bool check_local_bin_in_path(const Paths& paths);
bool check_local_bin_in_path(const Paths& paths, const PathCheck& check);

}  // namespace trawlex::sources::cli_helper
