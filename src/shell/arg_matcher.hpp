#pragma once
// Decides, from the process's arguments alone, between client mode (a subcommand of the
// command-line definitions, matched in full) and window mode (everything else: no arguments,
// help or version requests, unknown or malformed arguments). Nothing is printed either way.

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "shell/app_config.hpp"

namespace trawlex::shell {

struct ClientCommand {
    std::string subcommand;
    // The given arguments by name (option or positional), each with its text; absent ones are
    // not in the map.
    std::map<std::string, std::string, std::less<>> values;

    bool operator==(const ClientCommand&) const = default;
};

struct WindowMode {
    bool operator==(const WindowMode&) const = default;
};

using ArgMatch = std::variant<WindowMode, ClientCommand>;

// `args` excludes the program name (argv[1] onwards).
ArgMatch match_args(const CliConfig& cli, std::span<const std::string_view> args);

// argv as main receives it, against the compiled-in definitions.
ArgMatch match_process_args(int argc, const char* const* argv);

}  // namespace trawlex::shell
