#pragma once
// The page's calls, as the shell hands them over, turned into the dispatcher's calls. No GTK type
// appears on either side.

#include "shell/gtk_invoke_types.hpp"
#include "startup/dispatch.hpp"

namespace trawlex::startup {

Call call_from_request(shell::InvokeRequest&& request);

// The window's command handler: every call goes to the dispatcher; false (the shell then answers
// "Command {} not found") for a name that is none of the app's commands. `context` must outlive
// the handler.
shell::CommandHandler command_handler(const DispatchContext& context);

}  // namespace trawlex::startup
