#pragma once
// Asks a login shell for its PATH, as a terminal of the user would see it (the app itself may
// have been started with a shorter one).

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace trawlex::sources::cli_helper {

// Runs `shell -l -c 'printf '%s' "$PATH"'` with stdin from /dev/null and its own process group.
// The output once the shell has closed it; nothing when the shell cannot be started (not
// installed) or does not finish its output within `timeout`. A shell still running at the
// deadline is killed with its process group.
std::optional<std::string> login_shell_path(const std::filesystem::path& shell, std::chrono::milliseconds timeout);

}  // namespace trawlex::sources::cli_helper
