/*
 * Moves each part of a page request into a dispatcher call, keeping raw bytes apart from JSON, and
 * wraps that step as the window's handler.
 */
#include "startup/setup_call.hpp"

#include <utility>
#include <variant>

namespace trawlex::startup {

Call call_from_request(shell::InvokeRequest&& request) {
    Payload payload;
    if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&request.payload)) {
        payload = RawBytes{std::move(*bytes)};
    } else {
        payload = std::move(std::get<base::Json>(request.payload));
    }
    return Call(std::move(request.command), std::move(payload), std::move(request.open_channel),
                std::move(request.respond));
}

shell::CommandHandler command_handler(const DispatchContext& context) {
    // Only a reference to the context is captured; the request is taken by value so its parts can
    // be moved out.
    return [&context](shell::InvokeRequest request) { return invoke_handler(call_from_request(std::move(request)), context); };
}

}  // namespace trawlex::startup
