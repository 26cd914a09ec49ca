#pragma once
// The one door from the page's command calls to the back end. The shell checks the invoke key,
// then hands every call here; a name that is none of the app's commands is left to the shell,
// which answers "Command {} not found".

#include "startup/dispatch_call.hpp"

#include <memory>

namespace trawlex::commands {
struct CommandContext;
}
namespace trawlex::runtime {
class Runtime;
}

namespace trawlex::startup {

// What every call runs against; built once at start-up and outliving the runtime's threads.
struct DispatchContext {
    runtime::Runtime* runtime = nullptr;  // asynchronous commands run here
    std::shared_ptr<const commands::CommandContext> commands;  // kept alive by each running task
};

// True when the name is one of the app's commands (whole, case-sensitive): the call is then
// taken (moved from) and answered exactly once, at once for a bad argument, else when its body
// ends. Synchronous commands run before this returns, asynchronous ones on the runtime. False for
// any other name: the call is left as it was, for the shell to answer.
bool invoke_handler(Call&& call, const DispatchContext& context);

}  // namespace trawlex::startup
