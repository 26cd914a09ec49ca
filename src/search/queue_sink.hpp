#pragma once
// An in-process queue of messages (the command-line bridge drains it); never waits.

#include "base/result.hpp"
#include "runtime/unbounded_queue.hpp"
#include "types/records.hpp"

namespace trawlex::search::sink {

using SearchMessageQueue = runtime::UnboundedQueue<types::SearchMessage>;

class QueueSink {
public:
    explicit QueueSink(SearchMessageQueue::Sender sender) : sender_(std::move(sender)) {}

    // "channel closed" once the reading side is gone.
    base::Result<void> send_result(types::SearchMessage message);

private:
    SearchMessageQueue::Sender sender_;
};

}  // namespace trawlex::search::sink
