/*
 * Turns asks into delayed ticks: asked() parks the poster's coroutine until a flag is set,
 * post_asked_ticks then waits out the period, and answer() clears the flag just before the tick
 * goes out. One mutex guards both flags and the parked wake, which is moved out under the lock and
 * fired after its release.
 */
#include "runtime/tick_requests.hpp"

#include "runtime/wake_slot.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <mutex>
#include <utility>

namespace trawlex::runtime {

struct TickRequests::State {
    mutable std::mutex mutex;
    bool asked = false;
    bool closed = false;
    detail::WakePtr waiter;

    // Takes the parked poster once there is something for it to see.
    detail::WakePtr take_waiter_locked() {
        if (waiter && (asked || closed)) return std::move(waiter);
        return nullptr;
    }
};

TickRequests::TickRequests() : state_(std::make_shared<State>()) {}

std::shared_ptr<TickRequests> TickRequests::create() { return std::shared_ptr<TickRequests>(new TickRequests()); }

void TickRequests::ask() {
    detail::WakePtr wake;
    {
        std::lock_guard lock(state_->mutex);
        // While an ask stands the poster is not parked, so a repeated ask has nobody to wake.
        if (state_->asked || state_->closed) return;
        state_->asked = true;
        wake = state_->take_waiter_locked();
    }
    if (wake) wake->fire();
}

void TickRequests::close() {
    detail::WakePtr wake;
    {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
        wake = state_->take_waiter_locked();
    }
    if (wake) wake->fire();
}

asio::awaitable<bool> TickRequests::asked() {
    for (;;) {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->closed) co_return false;
            if (state_->asked) co_return true;
        }
        // A named callable: g++ 12 mishandles class temporaries inside co_await.
        auto park = [state = state_](detail::WakePtr wake) {
            {
                std::lock_guard lock(state->mutex);
                // Checked again under the lock: an ask or close arriving since the check above
                // found no waiter to fire, and parking now would miss it.
                if (!state->asked && !state->closed) {
                    state->waiter = std::move(wake);
                    return;
                }
            }
            wake->fire();
        };
        co_await detail::park_until_woken(std::move(park));
    }
}

bool TickRequests::answer() {
    std::lock_guard lock(state_->mutex);
    state_->asked = false;
    return !state_->closed;
}

bool TickRequests::parked() const {
    std::lock_guard lock(state_->mutex);
    return state_->waiter != nullptr;
}

asio::awaitable<void> post_asked_ticks(std::shared_ptr<TickRequests> requests, std::chrono::milliseconds period,
                                       std::function<bool()> post_tick) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (co_await requests->asked()) {
        // Later asks do not restart the period: with 100 ms, asks at 0 and 40 ms give one tick at
        // about 100 ms.
        timer.expires_after(period);
        co_await timer.async_wait(asio::use_awaitable);
        // A close() during the wait shows up here, so the loop ends without posting that tick.
        if (!requests->answer() || !post_tick()) co_return;
    }
}

}  // namespace trawlex::runtime
