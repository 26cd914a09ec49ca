#pragma once
// Decides, from the process's arguments alone, between client mode (a subcommand of the
// command-line definitions, matched in full), a request for the usage text, a usage error (a
// subcommand whose arguments do not match its definition) and window mode (everything else: no
// arguments, version requests, an unknown subcommand, options before any subcommand). Nothing is
// printed here.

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

// "--help" or "-h" before any "--".
struct HelpRequest {
    bool operator==(const HelpRequest&) const = default;
};

// A subcommand given with arguments that do not fit it; `message` says what is wrong.
struct UsageError {
    std::string message;

    bool operator==(const UsageError&) const = default;
};

using ArgMatch = std::variant<WindowMode, ClientCommand, HelpRequest, UsageError>;

// `args` excludes the program name (argv[1] onwards).
ArgMatch match_args(const CliConfig& cli, std::span<const std::string_view> args);

// argv as main receives it, against the compiled-in definitions.
ArgMatch match_process_args(int argc, const char* const* argv);

}  // namespace trawlex::shell
