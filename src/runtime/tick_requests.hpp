#pragma once
// Ticks on request, for a task's loop whose ticks only finish work it has left (entries to
// append, a count to send, a wait to see out): the loop asks after each event that leaves such
// work, and the poster answers every ask with one tick a period later. With no ask outstanding
// the poster waits parked, with no timer armed, so a task with nothing to do is never woken.

#include <asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace trawlex::runtime {

class TickRequests {
public:
    static std::shared_ptr<TickRequests> create();

    // From any thread. Asks made before the poster answers come to one tick.
    void ask();
    // Ends the poster, at once if it waits for an ask; idempotent.
    void close();

    // For the poster: true once asked (the ask stands until answer()), false once closed.
    asio::awaitable<bool> asked();
    // Takes the ask; called just before its tick is posted, so that an ask made while the tick
    // is handled gets a tick of its own. False once closed.
    bool answer();

    // The poster waits for an ask right now; lets a test see that it sleeps.
    bool parked() const;

private:
    struct State;
    TickRequests();
    std::shared_ptr<State> state_;
};

// Calls `post_tick` `period` after each ask until the requests are closed or it returns false
// (the tick has no reader any more).
asio::awaitable<void> post_asked_ticks(std::shared_ptr<TickRequests> requests, std::chrono::milliseconds period,
                                       std::function<bool()> post_tick);

// The same into a task's inbox: each tick is tick() pushed into it, and the posting ends once the
// task has dropped its inbox. A tick that finds the inbox full is dropped: the task is behind,
// has ticks queued and asks again.
template <class Producer, class Event>
asio::awaitable<void> post_asked_ticks_into(std::shared_ptr<TickRequests> requests, std::chrono::milliseconds period,
                                            Producer inbox, Event (*tick)()) {
    auto post_tick = [inbox = std::make_shared<Producer>(std::move(inbox)), tick] {
        (void)inbox->try_push(tick());
        return inbox->consumer_open();
    };
    co_await post_asked_ticks(std::move(requests), period, std::move(post_tick));
}

}  // namespace trawlex::runtime
