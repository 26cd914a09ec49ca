/*
 * Forwards each command to its counterpart in sources::cli_helper, passing only the context's
 * paths. The results come back unchanged, error texts included, and no state is kept here, so a
 * change in behaviour belongs in cli_helper.
 */
#include "commands/helper_commands.hpp"

#include "sources/helper/helper_install.hpp"

namespace trawlex::commands::helpers {

namespace cli_helper = ::trawlex::sources::cli_helper;

base::Result<std::string> install_cli_helper(const CommandContext& ctx) { return cli_helper::install(ctx.paths); }

bool check_cli_installed(const CommandContext& ctx) { return cli_helper::check_installed(ctx.paths); }

base::Result<std::string> install_trawlex_cli(const CommandContext& ctx) {
    return cli_helper::install_trawlex_cli(ctx.paths);
}

bool check_trawlex_cli_installed(const CommandContext& ctx) { return cli_helper::check_trawlex_cli_installed(ctx.paths); }

bool check_local_bin_in_path(const CommandContext& ctx) { return cli_helper::check_local_bin_in_path(ctx.paths); }

}  // namespace trawlex::commands::helpers
