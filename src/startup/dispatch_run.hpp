#pragma once
// Running one call of a known command: its arguments are taken in order (the first failure
// answers the call and the body never runs), then the body runs and its result answers the
// call. Synchronous commands run on the caller's thread; asynchronous ones as a detached task of
// the runtime, which takes the arguments too. Included by the command table only: it pulls in
// Asio.

#include "base/log.hpp"
#include "base/result.hpp"
#include "runtime/runtime.hpp"
#include "startup/dispatch_args.hpp"
#include "startup/dispatch_call.hpp"
#include "startup/dispatch_result.hpp"

#include <asio/awaitable.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace trawlex::startup {

template <class... Args>
base::Result<std::tuple<typename Args::Value...>> take_arguments(const Call& call, const Args&... args) {
    std::optional<base::Error> failure;
    std::tuple<std::optional<typename Args::Value>...> slots;
    auto take_into = [&](auto& slot, const auto& arg) {
        auto value = take(call, arg);
        if (!value) {
            failure = value.take_error();
            return false;
        }
        slot = std::move(value).value();
        return true;
    };
    std::apply([&](auto&... slot) { (void)(take_into(slot, args) && ...); }, slots);
    if (failure) return std::move(*failure);
    return std::apply([](auto&... slot) { return std::tuple<typename Args::Value...>(std::move(*slot)...); }, slots);
}

template <class A>
struct AwaitedOf;
template <class T, class Executor>
struct AwaitedOf<asio::awaitable<T, Executor>> {
    using type = T;
};

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<base::Result<T>> : std::true_type {};

// The answer for what a body returned: a plain value, or a value-or-error result.
template <class R>
Answer answer_from_value(R&& value) {
    using T = std::remove_cvref_t<R>;
    if constexpr (IsResult<T>::value) {
        if (!value) return value.take_error();
        if constexpr (std::is_same_v<T, base::Result<void>>) {
            return null_result_json();
        } else {
            return result_json(value.value());
        }
    } else {
        return result_json(value);
    }
}

// A body that throws still answers its call once, with the exception's text.
inline Answer answer_for_exception(const std::string& command, std::exception_ptr failure) {
    std::string text = "unknown exception";
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
    }
    base::log::get("ipc")->error("command {} failed: {}", command, text);
    return base::make_error(std::move(text));
}

template <class Ctx, class Body, class... Args>
void run_sync_command(Call call, const Ctx& ctx, Body body, Args... args) {
    // Taking arguments opens channels and allocates: a throw there must still answer the call.
    std::optional<decltype(take_arguments(call, args...))> taken;
    try {
        taken.emplace(take_arguments(call, args...));
    } catch (...) {
        call.respond(answer_for_exception(call.command(), std::current_exception()));
        return;
    }
    if (!*taken) {
        call.respond(taken->take_error());
        return;
    }
    auto values = std::move(*taken).value();
    std::optional<Answer> answer;
    try {
        answer = std::apply(
            [&](auto&... value) -> Answer {
                using R = decltype(body(std::move(value)..., ctx));
                if constexpr (std::is_void_v<R>) {
                    body(std::move(value)..., ctx);
                    return null_result_json();
                } else {
                    return answer_from_value(body(std::move(value)..., ctx));
                }
            },
            values);
    } catch (...) {
        answer = answer_for_exception(call.command(), std::current_exception());
    }
    call.respond(std::move(*answer));
}

// The task of one asynchronous call. Parameters by value: the frame owns the call, the context
// and the taken arguments for as long as the body runs.
template <class Ctx, class Body, class... Args>
asio::awaitable<void> async_command_task(Call call, std::shared_ptr<const Ctx> ctx, Body body, Args... args) {
    std::optional<decltype(take_arguments(call, args...))> taken;
    try {
        taken.emplace(take_arguments(call, args...));
    } catch (...) {
        call.respond(answer_for_exception(call.command(), std::current_exception()));
        co_return;
    }
    if (!*taken) {
        call.respond(taken->take_error());
        co_return;
    }
    auto values = std::move(*taken).value();
    std::optional<Answer> answer;
    try {
        auto pending = std::apply([&](auto&... value) { return body(std::move(value)..., *ctx); }, values);
        using Awaited = typename AwaitedOf<decltype(pending)>::type;
        if constexpr (std::is_void_v<Awaited>) {
            co_await std::move(pending);
            answer = null_result_json();
        } else {
            auto result = co_await std::move(pending);
            answer = answer_from_value(std::move(result));
        }
    } catch (...) {
        answer = answer_for_exception(call.command(), std::current_exception());
    }
    call.respond(std::move(*answer));
}

template <class Ctx, class Body, class... Args>
void spawn_async_command(Call call, runtime::Runtime& runtime, std::shared_ptr<const Ctx> ctx, Body body,
                         Args... args) {
    runtime.spawn_detached(async_command_task(std::move(call), std::move(ctx), std::move(body), std::move(args)...));
}

}  // namespace trawlex::startup
