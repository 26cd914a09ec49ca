#pragma once
// Runs a blocking function on the pool and resumes the awaiting coroutine on its own executor
// with the function's result. Our functions report failures as Result values; an exception that
// escapes one anyway is rethrown in the awaiting coroutine, which is always resumed.
// Pass the function as a named local (`co_await run_blocking(pool, std::move(job))`): g++ 12
// destroys a capturing lambda written inside the co_await expression twice.

#include "runtime/blocking_pool.hpp"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace trawlex::runtime {

namespace detail {

template <class Handler, class Fn>
struct BlockingCall {
    BlockingCall(Handler h, Fn f)
        : handler(std::move(h)), work(asio::make_work_guard(handler)), fn(std::move(f)) {}

    Handler handler;
    asio::executor_work_guard<asio::associated_executor_t<Handler>> work;
    Fn fn;
    // What fn returned, until it is handed to the handler; empty for a void fn or a throw.
    std::conditional_t<std::is_void_v<std::invoke_result_t<Fn&>>, std::monostate,
                       std::optional<std::invoke_result_t<Fn&>>>
        result;
};

// The result travels in an optional because a failed call has none to give.
template <class R>
struct BlockingSignature {
    using type = void(std::exception_ptr, std::optional<R>);
};
template <>
struct BlockingSignature<void> {
    using type = void(std::exception_ptr);
};

template <class Fn>
auto start_blocking(BlockingPool& pool, Fn fn) {
    using R = std::invoke_result_t<Fn&>;
    using Signature = typename BlockingSignature<R>::type;
    return asio::async_initiate<const asio::use_awaitable_t<>&, Signature>(
        [&pool](auto handler, Fn f) {
            using Call = BlockingCall<decltype(handler), Fn>;
            // std::function needs a copyable job; the handler is move-only, so share the call.
            auto call = std::make_shared<Call>(std::move(handler), std::move(f));
            pool.submit([&pool, call]() mutable {
                auto executor = asio::get_associated_executor(call->handler);
                std::exception_ptr failure;
                // The delivery takes the one reference, so a kept one, destroyed by the pool's
                // owner, is the last to hold the waiter.
                if constexpr (std::is_void_v<R>) {
                    try {
                        call->fn();
                    } catch (...) {
                        failure = std::current_exception();
                    }
                    pool.deliver([executor, failure, call = std::move(call)] {
                        asio::post(executor, [h = std::move(call->handler), failure]() mutable { std::move(h)(failure); });
                        call->work.reset();
                    });
                } else {
                    try {
                        call->result.emplace(call->fn());
                    } catch (...) {
                        failure = std::current_exception();
                    }
                    pool.deliver([executor, failure, call = std::move(call)] {
                        asio::post(executor, [h = std::move(call->handler), failure,
                                              r = std::move(call->result)]() mutable {
                            std::move(h)(failure, std::move(r));
                        });
                        call->work.reset();
                    });
                }
            });
        },
        asio::use_awaitable, std::move(fn));
}

}  // namespace detail

template <class Fn>
auto run_blocking(BlockingPool& pool, Fn fn) -> asio::awaitable<std::invoke_result_t<Fn&>> {
    if constexpr (std::is_void_v<std::invoke_result_t<Fn&>>) {
        co_await detail::start_blocking(pool, std::move(fn));
    } else {
        auto result = co_await detail::start_blocking(pool, std::move(fn));
        co_return std::move(*result);
    }
}

}  // namespace trawlex::runtime
