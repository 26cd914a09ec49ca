#pragma once
// What a streamed source task's one inbox carries: input lines and the input's end, ticks and the
// stop signal all arrive in one queue, in the order they happened, so none is lost or starved.

#include "runtime/unbounded_queue.hpp"

#include <memory>
#include <string>
#include <utility>

namespace trawlex::sources {

struct StreamedEvent {
    enum class Kind { Line, InputEnd, InputError, Tick, Stop };

    // Constructors, not braces: g++ 12 mishandles aggregate temporaries near co_await.
    static StreamedEvent line(std::string text) { return StreamedEvent(Kind::Line, std::move(text)); }
    static StreamedEvent input_end() { return StreamedEvent(Kind::InputEnd, {}); }
    static StreamedEvent input_error(std::string message) { return StreamedEvent(Kind::InputError, std::move(message)); }
    static StreamedEvent tick() { return StreamedEvent(Kind::Tick, {}); }
    static StreamedEvent stop() { return StreamedEvent(Kind::Stop, {}); }

    Kind kind;
    // The line, or the input error's message.
    std::string text;

private:
    StreamedEvent(Kind k, std::string t) : kind(k), text(std::move(t)) {}
};

using StreamedInbox = ::trawlex::runtime::UnboundedQueue<StreamedEvent>;
// Shared by the producers (input, tick, stop); the inbox ends when the last one goes.
using StreamedInboxSender = std::shared_ptr<StreamedInbox::Sender>;

}  // namespace trawlex::sources
