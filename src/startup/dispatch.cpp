/*
 * Looks up a call's command by name and runs the entry found, handing the call over.
 */
#include "startup/dispatch.hpp"

#include "base/log.hpp"
#include "startup/dispatch_table.hpp"

#include <utility>

namespace trawlex::startup {

bool invoke_handler(Call&& call, const DispatchContext& context) {
    const auto* entry = find_command(call.command());
    // Returns before the move, so an unknown command's call stays intact.
    if (entry == nullptr) return false;
    base::log::get("ipc")->debug("ipc::request::handler cmd={} kind={}", entry->name,
                                 entry->kind == CommandKind::Async ? "async" : "sync");
    entry->run(std::move(call), context);
    return true;
}

}  // namespace trawlex::startup
