#pragma once
// What the shell hands to the app for one page call, and the seams the app wiring fills in.
// No GTK type appears here: the dispatcher side builds and tests without a display.

#include "base/json.hpp"
#include "base/result.hpp"
#include "runtime/channel.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace trawlex::shell {

// The page's arguments: JSON, or a byte buffer when it passed an ArrayBuffer or typed array.
using InvokePayload = std::variant<base::Json, std::vector<std::uint8_t>>;

// Success: the JSON text of the result. Failure: the error text; the page's promise rejects
// with it as a plain string, or, for an error of a kind the page acts on (text gone), with an
// Error of that text whose `kind` names it.
using InvokeAnswer = base::Result<std::string>;

// Delivers the answer of one call; callable on any thread, the first answer wins.
using InvokeResponder = std::function<void(InvokeAnswer)>;

// Opens the page's channel object with this id in the calling view; callable on any thread.
using ChannelFactory = std::function<runtime::ChannelPtr(std::uint32_t channel_id)>;

struct InvokeRequest {
    std::string command;
    InvokePayload payload;
    std::string window_label;
    ChannelFactory open_channel;
    InvokeResponder respond;
};

// The app's commands. Runs on the main thread; returns false for a name it does not know (the
// shell then answers "Command {} not found").
using CommandHandler = std::function<bool(InvokeRequest request)>;

// Plugin operations ("plugin:dialog|open", ...) other than those the shell serves itself; same
// contract as CommandHandler. Called only after the permission check passed.
using PluginHandler = std::function<bool(InvokeRequest request)>;

// Whether the window with this label may call this plugin operation ("plugin:x|op").
using PermissionCheck = std::function<bool(std::string_view window_label, std::string_view command)>;

}  // namespace trawlex::shell
