#pragma once
// The parked resumption of one coroutine that waits for a queue to change. Filled and taken under
// the queue's own mutex; fired (posted to the waiter's executor) outside it, from any thread.
//
// Every parked handler is also known to its execution context (see wake_slot.cpp), so that
// shutting the context down destroys it like any pending Asio operation: the suspended coroutine
// and what its frame owns (a queue, and so the producers blocked on it) are released.

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/execution/context.hpp>
#include <asio/execution_context.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/query.hpp>
#include <asio/use_awaitable.hpp>

#include <memory>
#include <utility>

namespace trawlex::runtime::detail {

// A handler waiting to be resumed, with its executor. post() hands it to that executor once.
class ParkedHandler {
public:
    virtual ~ParkedHandler() = default;
    virtual void post() = 0;
};

template <class Handler>
class PostableHandler final : public ParkedHandler {
public:
    explicit PostableHandler(Handler handler)
        : handler_(std::move(handler)), work_(asio::make_work_guard(handler_)) {}

    void post() override {
        auto executor = asio::get_associated_executor(handler_);
        asio::post(executor, std::move(handler_));
        work_.reset();
    }

private:
    Handler handler_;
    // Keeps a bare io_context::run() from returning while the waiter is parked.
    asio::executor_work_guard<asio::associated_executor_t<Handler>> work_;
};

class WakeRegistry;

class Wake {
public:
    // Registers with the context's registry; `context` must be the handler's execution context.
    Wake(asio::execution_context& context, std::unique_ptr<ParkedHandler> handler);
    ~Wake();

    Wake(const Wake&) = delete;
    Wake& operator=(const Wake&) = delete;

    // Resumes the waiter on its own executor; does nothing once the context has shut down (the
    // waiter is gone then). Call at most once.
    void fire();

private:
    friend class WakeRegistry;

    std::shared_ptr<WakeRegistry> registry_;
    // The members below belong to the registry's mutex.
    std::unique_ptr<ParkedHandler> handler_;
    Wake* prev_ = nullptr;
    Wake* next_ = nullptr;
};

using WakePtr = std::unique_ptr<Wake>;

// Suspends the calling coroutine; `park(WakePtr)` either keeps the wake for later or fires it at
// once when the awaited change already happened.
template <class Park>
asio::awaitable<void> park_until_woken(Park park) {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [park = std::move(park)](auto handler) mutable {
            using H = decltype(handler);
            asio::execution_context& context =
                asio::query(asio::get_associated_executor(handler), asio::execution::context);
            auto parked = std::make_unique<PostableHandler<H>>(std::move(handler));
            park(std::make_unique<Wake>(context, std::move(parked)));
        },
        asio::use_awaitable);
}

}  // namespace trawlex::runtime::detail
