#pragma once
// Channel messages on their way to the page. Senders on any thread queue them; one flush hands
// everything queued to the page in a single script call, in the order sent. Flushes are at least
// an interval (a frame) apart: many sources that each send on their own tick would otherwise make
// a script call, and a wake-up of the page, per message. A first message after a quiet spell goes
// at once. Free of GTK: the scheduler, the delivery and the clock are injected.

#include "runtime/channel.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace trawlex::shell {

class ChannelOutbox : public std::enable_shared_from_this<ChannelOutbox> {
public:
    using Clock = std::chrono::steady_clock;
    // Queues a task for the main loop, to run once `delay` has passed (zero: at its next turn, in
    // the order queued); callable on any thread.
    using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()>)>;
    // Runs on the main loop with a JSON array of [channel id, message] pairs.
    using Deliver = std::function<void(std::string batch_json)>;
    using Now = std::function<Clock::time_point()>;

    // About one frame of the page's display.
    static constexpr std::chrono::milliseconds kFlushInterval{16};

    ChannelOutbox(Scheduler schedule, Deliver deliver, Now now = Clock::now,
                  std::chrono::milliseconds interval = kFlushInterval);

    // `json` must be one JSON value (the writers of the back end produce nothing else). A
    // message of a channel opened in an earlier document is dropped: the page that made it has
    // gone, and a new page's channel of the same id must not receive it.
    base::Result<void> push(std::uint64_t document, std::uint32_t channel_id, std::string json);

    // The page loaded anew: what is queued for the old document goes. Main loop only.
    void new_document();
    std::uint64_t document() const;

    // Main loop only: delivers what is queued now. The scheduled task calls it, and so does the
    // window before it answers a call, so that what was sent before the answer still arrives
    // before it.
    void flush();

    // No delivery after this; later pushes fail. Main loop only.
    void close();

private:
    void flush_scheduled();

    struct Queued {
        std::uint32_t channel_id;
        std::string json;
    };
    Scheduler schedule_;
    Deliver deliver_;
    Now now_;
    std::chrono::milliseconds interval_;
    mutable std::mutex mutex_;
    std::vector<Queued> queued_;
    std::uint64_t document_ = 0;
    std::optional<Clock::time_point> last_flush_;
    bool flush_pending_ = false;
    bool closed_ = false;
};

// The back end's side of one page channel.
class PageChannel : public runtime::Channel {
public:
    PageChannel(std::shared_ptr<ChannelOutbox> outbox, std::uint32_t id)
        : outbox_(std::move(outbox)), id_(id), document_(outbox_->document()) {}
    base::Result<void> send(std::string json) override { return outbox_->push(document_, id_, std::move(json)); }

private:
    std::shared_ptr<ChannelOutbox> outbox_;
    std::uint32_t id_;
    std::uint64_t document_;
};

}  // namespace trawlex::shell
