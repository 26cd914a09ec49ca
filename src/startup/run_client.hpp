#pragma once
// Client mode: the command-line client for one matched subcommand.

#include "shell/arg_matcher.hpp"

namespace trawlex::startup {

// Runs the client to its end; the process's exit code (0 or 1).
int run_client(const shell::ClientCommand& command);

}  // namespace trawlex::startup
