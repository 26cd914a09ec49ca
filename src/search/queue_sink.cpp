/*
 * Hands each message over to the queue and turns a refused push into an error.
 */
#include "search/queue_sink.hpp"

namespace trawlex::search::sink {

base::Result<void> QueueSink::send_result(types::SearchMessage message) {
    if (!sender_.push(std::move(message))) return base::make_error("channel closed");
    return {};
}

}  // namespace trawlex::search::sink
