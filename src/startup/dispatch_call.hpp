#pragma once
// One command call of the page, as the shell hands it over: no GTK type appears here, so the
// dispatcher builds and is tested without a display.

#include "base/json.hpp"
#include "base/result.hpp"
#include "runtime/channel.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace trawlex::startup {

// A payload the page sent as a byte buffer instead of JSON arguments.
struct RawBytes {
    std::vector<std::uint8_t> bytes;
};

using Payload = std::variant<base::Json, RawBytes>;

// Success: the JSON text of the result. Failure: the error text, which the shell hands to the
// page as a JSON string (the call's rejected value).
using Answer = base::Result<std::string>;

// Delivers the one answer of a call. May be called on any thread; the shell moves it to its
// event loop.
using Responder = std::function<void(Answer)>;

// Opens the page's channel object with this id in the web view that made the call (the shell
// binds the view). Called on any thread, inside the command's task.
using ChannelFactory = std::function<runtime::ChannelPtr(std::uint32_t channel_id)>;

class Call {
public:
    Call(std::string command, Payload payload, ChannelFactory open_channel, Responder responder)
        : command_(std::move(command)),
          payload_(std::move(payload)),
          open_channel_(std::move(open_channel)),
          responder_(std::move(responder)) {}

    const std::string& command() const { return command_; }
    const Payload& payload() const { return payload_; }
    runtime::ChannelPtr open_channel(std::uint32_t channel_id) const { return open_channel_(channel_id); }

    // The first answer is delivered; any later one is dropped, so the page sees exactly one.
    void respond(Answer answer) {
        if (!responder_) return;
        auto responder = std::move(responder_);
        responder_ = nullptr;
        responder(std::move(answer));
    }

private:
    std::string command_;
    Payload payload_;
    ChannelFactory open_channel_;
    Responder responder_;
};

}  // namespace trawlex::startup
