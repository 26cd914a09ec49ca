#pragma once
// The one-shot stop signal of a source task: the handle keeps the sender, the task the receiver.
// Dropping the sender without sending stops the task just as sending does.

#include "runtime/unbounded_queue.hpp"

#include <asio/awaitable.hpp>

#include <utility>
#include <variant>

namespace trawlex::sources {

using StopQueue = ::trawlex::runtime::UnboundedQueue<std::monostate>;

class StopSender {
public:
    explicit StopSender(StopQueue::Sender sender) : sender_(std::move(sender)) {}

    // Idempotent; a task that already ended ignores it.
    void send();

private:
    StopQueue::Sender sender_;
};

class StopReceiver {
public:
    explicit StopReceiver(StopQueue::Receiver receiver) : receiver_(std::move(receiver)) {}

    // Completes once the signal was sent or its sender dropped.
    asio::awaitable<void> wait();

private:
    StopQueue::Receiver receiver_;
};

std::pair<StopSender, StopReceiver> make_stop_signal();

}  // namespace trawlex::sources
