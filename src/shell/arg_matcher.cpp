/*
 * Turns the argument list into one of four outcomes. match_process_args drops the program name and
 * hands the rest to match_args, which settles help, version and unknown subcommands before
 * match_subcommand walks the remaining arguments against the definition. That walk stops at the
 * first misfit with a UsageError. What it accepts is copied into the ClientCommand, so the result
 * does not depend on argv staying alive.
 */
#include "shell/arg_matcher.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/decimal.hpp"
#include "base/utf8.hpp"

namespace trawlex::shell {
namespace {

bool is_help(std::string_view arg) { return arg == "--help" || arg == "-h"; }
bool is_version(std::string_view arg) { return arg == "--version" || arg == "-V"; }

// A token that looks like an option: a dash followed by anything ("-" alone is a value).
bool looks_like_option(std::string_view arg) { return arg.size() > 1 && arg[0] == '-'; }

// The index test keeps a positional argument from being given by name as "--<name>".
const CliArg* find_option(const CliSubcommand& sub, std::string_view name) {
    for (const CliArg& arg : sub.args)
        if (arg.index == 0 && arg.name == name) return &arg;
    return nullptr;
}

// Positions count from 1, so this lookup never lands on an option, whose index is 0.
const CliArg* find_positional(const CliSubcommand& sub, int index) {
    for (const CliArg& arg : sub.args)
        if (arg.index == index) return &arg;
    return nullptr;
}

// How messages name an argument: "--source" for an option, "query argument" for a positional one.
std::string shown_name(const CliArg& def) {
    return def.index == 0 ? "--" + std::string(def.name) : std::string(def.name) + " argument";
}

UsageError usage_error(std::string message) { return UsageError{std::move(message)}; }

// The subcommand's arguments, or what keeps them from matching its definition.
ArgMatch match_subcommand(const CliSubcommand& sub, std::span<const std::string_view> args) {
    ClientCommand command{std::string(sub.name), {}};
    int next_index = 1;
    bool options_ended = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // Only the first "--" is a separator; a later one is an ordinary positional value.
        if (!options_ended && arg == "--") {
            options_ended = true;
            continue;
        }
        const CliArg* def = nullptr;
        std::optional<std::string_view> value;
        if (!options_ended && looks_like_option(arg)) {
            std::string_view name = arg.starts_with("--") ? arg.substr(2) : std::string_view{};  // no short options
            // "--last=5" splits into last and 5. "--last=" gives an empty value, which still
            // counts as given. Only the first '=' splits, so the value may contain more.
            if (std::size_t eq = name.find('='); eq != std::string_view::npos) {
                value = name.substr(eq + 1);
                name = name.substr(0, eq);
            }
            def = name.empty() ? nullptr : find_option(sub, name);  // no abbreviations
            if (def == nullptr) {
                return usage_error(std::string(sub.name) + " has no option " + std::string(arg.substr(0, arg.find('='))));
            }
            if (!value) {
                // A following token that looks like an option is not taken as the value; a value
                // such as -x has to be written "--source=-x".
                if (i + 1 >= args.size() || looks_like_option(args[i + 1])) {
                    return usage_error(shown_name(*def) + " needs a value");
                }
                value = args[++i];
            }
        } else {
            def = find_positional(sub, next_index++);
            if (def == nullptr) return usage_error("unexpected argument: " + std::string(arg));
            value = arg;
        }
        // Every path to here has set the value. The number is only checked; the map keeps its
        // text.
        if (def->number && !base::read_unsigned_decimal(*value)) {
            return usage_error(shown_name(*def) + " must be a number, not \"" + std::string(*value) + "\"");
        }
        // emplace leaves an existing entry alone and reports false, which is how a repeat is
        // found.
        if (!command.values.emplace(std::string(def->name), std::string(*value)).second) {
            return usage_error(shown_name(*def) + " is given twice");
        }
    }

    for (const CliArg& def : sub.args)
        if (def.required && !command.values.contains(def.name)) return usage_error(shown_name(def) + " is required");
    return command;
}

}  // namespace

ArgMatch match_args(const CliConfig& cli, std::span<const std::string_view> args) {
    if (args.empty()) return WindowMode{};
    // A help request prints the usage and a version request opens the window, wherever either
    // stands before a "--"; the first one decides.
    for (std::string_view arg : args) {
        if (arg == "--") break;
        if (is_help(arg)) return HelpRequest{};
        if (is_version(arg)) return WindowMode{};
    }
    // The subcommand has to come first; an option in front of it would be looked up as a
    // subcommand name.
    const CliSubcommand* sub = find_subcommand(cli, args[0]);
    if (sub == nullptr) return WindowMode{};
    // Argument values travel as text.
    if (!std::all_of(args.begin(), args.end(), [](std::string_view a) { return base::is_valid_utf8(a); }))
        return usage_error("arguments must be UTF-8");
    return match_subcommand(*sub, args.subspan(1));
}

ArgMatch match_process_args(int argc, const char* const* argv) {
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return match_args(app_config().cli, args);
}

}  // namespace trawlex::shell
