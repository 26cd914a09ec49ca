#pragma once
// The app's commands by name, each bound to its arguments and its body.

#include "startup/dispatch.hpp"

#include <span>
#include <string_view>

namespace trawlex::startup {

enum class CommandKind { Async, Sync };

struct CommandEntry {
    std::string_view name;
    CommandKind kind;
    void (*run)(Call call, const DispatchContext& context);
};

std::span<const CommandEntry> command_table();

// The entry of exactly this name, or null.
const CommandEntry* find_command(std::string_view name);

}  // namespace trawlex::startup
