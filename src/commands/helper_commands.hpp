#pragma once
// The synchronous commands around ~/.local/bin: the pipe helper script, the `trawlex` link and
// whether the directory is on PATH. They run inline and block their caller.

#include "base/result.hpp"
#include "commands/command_context.hpp"

#include <string>

namespace trawlex::commands::helpers {

// The script's path, or the failure's text.
base::Result<std::string> install_cli_helper(const CommandContext& ctx);
bool check_cli_installed(const CommandContext& ctx);
// The link's path, or the failure's text.
base::Result<std::string> install_trawlex_cli(const CommandContext& ctx);
bool check_trawlex_cli_installed(const CommandContext& ctx);
// May take as long as two login shells take to start.
bool check_local_bin_in_path(const CommandContext& ctx);

}  // namespace trawlex::commands::helpers
