#include "sources/stop_signal.hpp"

namespace trawlex::sources {

void StopSender::send() {
    sender_.push(std::monostate{});
    sender_.close();
}

asio::awaitable<void> StopReceiver::wait() {
    // A value or the end of the queue: both mean stop.
    auto ignored = co_await receiver_.next();
    (void)ignored;
}

std::pair<StopSender, StopReceiver> make_stop_signal() {
    auto [sender, receiver] = StopQueue::create();
    return {StopSender(std::move(sender)), StopReceiver(std::move(receiver))};
}

}  // namespace trawlex::sources
