#pragma once
// The parked resumption of one coroutine that waits for a queue to change. Filled and taken under
// the queue's own mutex; fired (posted to the waiter's executor) outside it, from any thread.

#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <memory>
#include <utility>

namespace trawlex::runtime::detail {

class Wake {
public:
    virtual ~Wake() = default;
    // Resumes the waiter on its own executor. Call at most once.
    virtual void fire() = 0;
};

using WakePtr = std::unique_ptr<Wake>;

template <class Handler>
class HandlerWake final : public Wake {
public:
    explicit HandlerWake(Handler handler)
        : handler_(std::move(handler)), work_(asio::make_work_guard(handler_)) {}

    void fire() override {
        auto executor = asio::get_associated_executor(handler_);
        asio::post(executor, std::move(handler_));
        work_.reset();
    }

private:
    Handler handler_;
    // Keeps a bare io_context::run() from returning while the waiter is parked.
    asio::executor_work_guard<asio::associated_executor_t<Handler>> work_;
};

// Suspends the calling coroutine; `park(WakePtr)` either keeps the wake for later or fires it at
// once when the awaited change already happened.
template <class Park>
asio::awaitable<void> park_until_woken(Park park) {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [park = std::move(park)](auto handler) mutable {
            using H = decltype(handler);
            park(WakePtr(std::make_unique<HandlerWake<H>>(std::move(handler))));
        },
        asio::use_awaitable);
}

}  // namespace trawlex::runtime::detail
