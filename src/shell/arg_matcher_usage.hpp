#pragma once
// The usage text of the command line, built from its definitions: each subcommand with its
// arguments as they are written, its description and one line per argument.

#include "shell/app_config.hpp"

#include <string>
#include <string_view>

namespace trawlex::shell {

// `program` is the name the lines start with; the text ends with a line feed.
std::string usage_text(std::string_view program, const CliConfig& cli);

}  // namespace trawlex::shell
