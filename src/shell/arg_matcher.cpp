#include "shell/arg_matcher.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/utf8.hpp"

namespace trawlex::shell {
namespace {

bool is_help_or_version(std::string_view arg) {
    return arg == "--help" || arg == "-h" || arg == "--version" || arg == "-V";
}

// A token that looks like an option: a dash followed by anything ("-" alone is a value).
bool looks_like_option(std::string_view arg) { return arg.size() > 1 && arg[0] == '-'; }

const CliArg* find_option(const CliSubcommand& sub, std::string_view name) {
    for (const CliArg& arg : sub.args)
        if (arg.index == 0 && arg.name == name) return &arg;
    return nullptr;
}

const CliArg* find_positional(const CliSubcommand& sub, int index) {
    for (const CliArg& arg : sub.args)
        if (arg.index == index) return &arg;
    return nullptr;
}

// The subcommand's arguments; nullopt when they do not match its definition.
std::optional<ClientCommand> match_subcommand(const CliSubcommand& sub, std::span<const std::string_view> args) {
    ClientCommand command{std::string(sub.name), {}};
    int next_index = 1;
    bool options_ended = false;
    auto take = [&](const CliArg& def, std::string_view value) {
        return command.values.emplace(std::string(def.name), std::string(value)).second;  // no repeats
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (!options_ended && arg == "--") {
            options_ended = true;
            continue;
        }
        if (!options_ended && arg.starts_with("--")) {
            std::string_view name = arg.substr(2);
            std::optional<std::string_view> value;
            if (std::size_t eq = name.find('='); eq != std::string_view::npos) {
                value = name.substr(eq + 1);
                name = name.substr(0, eq);
            }
            const CliArg* def = find_option(sub, name);
            if (def == nullptr) return std::nullopt;
            if (!value) {
                if (i + 1 >= args.size() || looks_like_option(args[i + 1])) return std::nullopt;
                value = args[++i];
            }
            if (!take(*def, *value)) return std::nullopt;
            continue;
        }
        if (!options_ended && looks_like_option(arg)) return std::nullopt;  // no short options
        const CliArg* def = find_positional(sub, next_index++);
        if (def == nullptr || !take(*def, arg)) return std::nullopt;
    }

    for (const CliArg& def : sub.args)
        if (def.required && !command.values.contains(def.name)) return std::nullopt;
    return command;
}

}  // namespace

ArgMatch match_args(const CliConfig& cli, std::span<const std::string_view> args) {
    if (args.empty()) return WindowMode{};
    // Help and version requests open the window, wherever they stand before a "--".
    for (std::string_view arg : args) {
        if (arg == "--") break;
        if (is_help_or_version(arg)) return WindowMode{};
    }
    // Argument values travel as text; bytes that are not UTF-8 do not match.
    if (!std::all_of(args.begin(), args.end(), [](std::string_view a) { return base::is_valid_utf8(a); }))
        return WindowMode{};
    const CliSubcommand* sub = find_subcommand(cli, args[0]);
    if (sub == nullptr) return WindowMode{};
    if (auto command = match_subcommand(*sub, args.subspan(1))) return std::move(*command);
    return WindowMode{};
}

ArgMatch match_process_args(int argc, const char* const* argv) {
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return match_args(app_config().cli, args);
}

}  // namespace trawlex::shell
