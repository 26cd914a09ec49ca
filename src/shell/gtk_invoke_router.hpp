#pragma once
// The checks every page call passes before it reaches a handler: the invoke key, the caller's
// frame and origin, the payload's form and, for plugin operations, the window's permissions.
// Free of GTK so the rules are tested without a display.

#include "shell/gtk_invoke_types.hpp"

#include <optional>
#include <string>
#include <vector>

namespace trawlex::shell {

// One call as the bridge posted it.
struct PageMessage {
    std::string command;
    std::string key;
    std::optional<std::string> payload_json;       // JSON text of the arguments
    std::optional<std::vector<std::uint8_t>> bytes;  // set instead when the page sent a buffer
    bool from_own_page = false;  // the view shows our origin and the call came from its top frame
};

enum class RouteResult {
    Dropped,     // wrong or missing key: logged, never answered
    Refused,     // answered with an error before any handler ran
    Dispatched,  // a handler took the call
    NotFound,    // answered with "Command {} not found"
};

class InvokeRouter {
public:
    InvokeRouter(std::string invoke_key, std::string window_label);

    void set_command_handler(CommandHandler handler) { commands_ = std::move(handler); }
    void set_plugin_handler(PluginHandler handler) { plugins_ = std::move(handler); }
    // The window's capability (shell::allowed) unless replaced.
    void set_permission_check(PermissionCheck check) { permitted_ = std::move(check); }

    // Runs on the main thread. `respond` receives at most one answer.
    RouteResult route(PageMessage message, ChannelFactory open_channel, InvokeResponder respond) const;

private:
    std::string key_;
    std::string label_;
    CommandHandler commands_;
    PluginHandler plugins_;
    PermissionCheck permitted_;
};

}  // namespace trawlex::shell
