/*
 * Takes one page call through its checks in a fixed order and hands it to the plugin or the
 * command handler, by the command's prefix. A failed check ends the call there, so a handler sees
 * only a parsed payload and, for plugins, a permitted operation. Every outcome but a dropped or
 * dispatched call is answered here; after dispatch the answer is the handler's task.
 */
#include "shell/gtk_invoke_router.hpp"

#include "base/json_reader.hpp"
#include "base/log.hpp"
#include "shell/capability.hpp"
#include "shell/gtk_invoke_key.hpp"

#include <fmt/format.h>

namespace trawlex::shell {

namespace {

bool is_plugin_command(std::string_view command) { return command.starts_with("plugin:"); }

}  // namespace

InvokeRouter::InvokeRouter(std::string invoke_key, std::string window_label)
    : key_(std::move(invoke_key)),
      label_(std::move(window_label)),
      permitted_([](std::string_view label, std::string_view command) { return allowed(label, command); }) {}

RouteResult InvokeRouter::route(PageMessage message, ChannelFactory open_channel,
                                InvokeResponder respond) const {
    if (!invoke_keys_equal(message.key, key_)) {
        // Never the key itself in the log.
        base::log::get("shell")->error("dropped invoke of `{}` without a valid invoke key", message.command);
        return RouteResult::Dropped;
    }
    if (!message.from_own_page) {
        respond(base::make_error(fmt::format("{} refused: the call does not come from the app's page",
                                             message.command)));
        return RouteResult::Refused;
    }

    // Bytes win if both forms are set; with neither, the payload stays a default-constructed Json.
    InvokePayload payload;
    if (message.bytes) {
        payload = std::move(*message.bytes);
    } else if (message.payload_json) {
        auto parsed = base::parse_json(*message.payload_json);
        if (!parsed) {
            respond(base::make_error(fmt::format("invalid payload for {}: {}", message.command,
                                                 parsed.error().message)));
            return RouteResult::Refused;
        }
        payload = std::move(parsed).value();
    }

    const bool plugin = is_plugin_command(message.command);
    // An empty permission check refuses every plugin command instead of letting it through.
    if (plugin && !(permitted_ && permitted_(label_, message.command))) {
        respond(base::make_error(rejection_text(label_, message.command)));
        return RouteResult::Refused;
    }

    const CommandHandler& handler = plugin ? plugins_ : commands_;
    // Copied because the next statement moves the name into the request, and the answer for an
    // unknown command still needs it. respond is copied into the request for the same reason.
    std::string command = message.command;
    InvokeRequest request{std::move(message.command), std::move(payload), label_, std::move(open_channel),
                          respond};
    if (handler && handler(std::move(request))) return RouteResult::Dispatched;
    respond(base::make_error(fmt::format("Command {} not found", command)));
    return RouteResult::NotFound;
}

}  // namespace trawlex::shell
