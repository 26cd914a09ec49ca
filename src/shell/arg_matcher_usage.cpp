#include "shell/arg_matcher_usage.hpp"

#include <algorithm>
#include <vector>

namespace trawlex::shell {
namespace {

// "TEXT" for a positional argument, "--last N" for an option.
std::string written_form(const CliArg& arg) {
    if (arg.index > 0) return std::string(arg.value_name);
    return "--" + std::string(arg.name) + " " + std::string(arg.value_name);
}

// The subcommand with its positional arguments first, then its options; optional ones bracketed.
std::string synopsis(std::string_view program, const CliSubcommand& sub) {
    std::vector<const CliArg*> ordered;
    for (const CliArg& arg : sub.args)
        if (arg.index > 0) ordered.push_back(&arg);
    std::sort(ordered.begin(), ordered.end(), [](const CliArg* a, const CliArg* b) { return a->index < b->index; });
    for (const CliArg& arg : sub.args)
        if (arg.index == 0) ordered.push_back(&arg);
    // Appended piece by piece: g++ 12 at -O3 takes `"[" + temporary` for an overlapping copy
    // (a false -Wrestrict).
    std::string line(program);
    line += ' ';
    line += sub.name;
    for (const CliArg* arg : ordered) {
        line += arg->required ? " " : " [";
        line += written_form(*arg);
        if (!arg->required) line += ']';
    }
    return line;
}

}  // namespace

std::string usage_text(std::string_view program, const CliConfig& cli) {
    std::size_t width = 0;
    for (const CliSubcommand& sub : cli.subcommands)
        for (const CliArg& arg : sub.args) width = std::max(width, written_form(arg).size());

    std::string text = std::string(cli.description) + "\n\nUsage:\n";
    text += "  " + std::string(program) + "\n      Open the window\n";
    for (const CliSubcommand& sub : cli.subcommands) {
        text += "  " + synopsis(program, sub) + "\n      " + std::string(sub.description) + "\n";
        for (const CliArg& arg : sub.args) {
            const std::string form = written_form(arg);
            text += "        " + form + std::string(width - form.size() + 2, ' ') + std::string(arg.description) + "\n";
        }
    }
    text += "  " + std::string(program) + " --help\n      Print this text\n";
    return text;
}

}  // namespace trawlex::shell
