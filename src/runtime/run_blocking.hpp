#pragma once
// Runs a blocking function on the pool and resumes the awaiting coroutine on its own executor
// with the function's result. The function is ours and reports failures as Result values.

#include "runtime/blocking_pool.hpp"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <memory>
#include <type_traits>
#include <utility>

namespace trawlex::runtime {

namespace detail {

template <class Handler, class Fn>
struct BlockingCall {
    BlockingCall(Handler h, Fn f)
        : handler(std::move(h)), work(asio::make_work_guard(handler)), fn(std::move(f)) {}

    Handler handler;
    asio::executor_work_guard<asio::associated_executor_t<Handler>> work;
    Fn fn;
};

template <class R>
struct BlockingSignature {
    using type = void(R);
};
template <>
struct BlockingSignature<void> {
    using type = void();
};

}  // namespace detail

template <class Fn>
auto run_blocking(BlockingPool& pool, Fn fn) -> asio::awaitable<std::invoke_result_t<Fn&>> {
    using R = std::invoke_result_t<Fn&>;
    using Signature = typename detail::BlockingSignature<R>::type;
    return asio::async_initiate<const asio::use_awaitable_t<>&, Signature>(
        [&pool](auto handler, Fn f) {
            using Call = detail::BlockingCall<decltype(handler), Fn>;
            // std::function needs a copyable job; the handler is move-only, so share the call.
            auto call = std::make_shared<Call>(std::move(handler), std::move(f));
            pool.submit([call] {
                auto executor = asio::get_associated_executor(call->handler);
                if constexpr (std::is_void_v<R>) {
                    call->fn();
                    asio::post(executor, std::move(call->handler));
                } else {
                    auto result = call->fn();
                    asio::post(executor, [h = std::move(call->handler), r = std::move(result)]() mutable {
                        std::move(h)(std::move(r));
                    });
                }
                call->work.reset();
            });
        },
        asio::use_awaitable, std::move(fn));
}

}  // namespace trawlex::runtime
