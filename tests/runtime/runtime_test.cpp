#include "runtime/runtime.hpp"

#include "base/result.hpp"
#include "eventually.hpp"
#include "runtime/merged_queue.hpp"
#include "runtime/run_blocking.hpp"
#include "support/log_capture.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace trawlex::runtime {
namespace {

using namespace std::chrono_literals;

template <class T>
T await_on(Runtime& rt, asio::awaitable<T> task) {
    auto future = asio::co_spawn(rt.io(), std::move(task), asio::use_future);
    if (future.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "task did not finish";
        std::abort();
    }
    return future.get();
}

asio::awaitable<void> throw_now() {
    throw std::runtime_error("disk gone");
    co_return;
}

asio::awaitable<void> signal(std::promise<void>& done) {
    done.set_value();
    co_return;
}

// Keeps the queue alive while waiting on something else, never reading.
asio::awaitable<void> hold_without_reading(std::shared_ptr<MergedQueue<int>> queue, std::promise<void>& parked) {
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
    parked.set_value();
    co_await timer.async_wait(asio::use_awaitable);
    queue->close();
}

struct Where {
    std::thread::id ran_on;
    std::thread::id resumed_on;
    bool resumed_in_io = false;
    int value = 0;
};

TEST(RunBlocking, RunsOnThePoolAndResumesOnTheCoroutinesExecutor) {
    Runtime rt(2);
    auto task = [&]() -> asio::awaitable<Where> {
        Where where;
        auto fn = [&] {
            where.ran_on = std::this_thread::get_id();
            return 42;
        };
        where.value = co_await run_blocking(rt.pool(), fn);
        where.resumed_on = std::this_thread::get_id();
        where.resumed_in_io = rt.io().get_executor().running_in_this_thread();
        co_return where;
    };
    const Where where = await_on(rt, task());
    EXPECT_EQ(where.value, 42);
    EXPECT_TRUE(where.resumed_in_io);
    EXPECT_NE(where.ran_on, where.resumed_on);
}

TEST(RunBlocking, VoidAndMoveOnlyAndResultValues) {
    Runtime rt(1);
    auto task = [&]() -> asio::awaitable<std::string> {
        bool ran = false;
        auto set = [&] { ran = true; };
        co_await run_blocking(rt.pool(), set);

        auto make = [] { return std::make_unique<int>(7); };
        std::unique_ptr<int> owned = co_await run_blocking(rt.pool(), make);

        auto fail = []() -> base::Result<int> { return base::Error{"read failed"}; };
        base::Result<int> failed = co_await run_blocking(rt.pool(), fail);

        co_return std::string(ran ? "ran " : "skipped ") + std::to_string(*owned) + " " +
            (failed ? std::string("ok") : failed.error().message);
    };
    EXPECT_EQ(await_on(rt, task()), "ran 7 read failed");
}

TEST(RunBlocking, CompletesOnABareIoContextThatRunsOutOfOtherWork) {
    // The pending call alone must keep run() from returning early.
    asio::io_context io;
    BlockingPool pool(1);
    int got = 0;
    auto task = [&]() -> asio::awaitable<void> {
        auto fn = [] { return 5; };
        got = co_await run_blocking(pool, fn);
    };
    asio::co_spawn(io, task(), asio::detached);
    io.run();
    EXPECT_EQ(got, 5);
}

TEST(Runtime, DetachedTaskFailureIsLoggedOnceAndTheRuntimeGoesOn) {
    testing::LogCapture log({"runtime"});
    Runtime rt(2);
    rt.spawn_detached(throw_now());
    ASSERT_TRUE(testing::eventually([&] { return !log.events().empty(); }));
    std::promise<void> later;
    rt.spawn_detached(signal(later));
    ASSERT_EQ(later.get_future().wait_for(10s), std::future_status::ready);
    rt.stop_and_join();
    const auto events = log.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, spdlog::level::err);
    EXPECT_EQ(events[0].text, "detached task failed: disk gone");
}

TEST(Runtime, ZeroThreadsMeansOnePerProcessorAndStopIsIdempotent) {
    Runtime rt;
    std::promise<void> ran;
    rt.spawn_detached(signal(ran));
    ASSERT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
    rt.stop_and_join();
    rt.stop_and_join();
}

TEST(Runtime, StoppingReleasesAPoolJobBlockedOnASuspendedConsumer) {
    std::promise<bool> pushed_after_stop;
    auto pushed = pushed_after_stop.get_future();
    std::promise<void> consumer_parked;
    {
        Runtime rt(1);
        auto queue = MergedQueue<int>::create(rt.io().get_executor(), 1);
        auto producer = std::make_shared<MergedQueue<int>::Producer>(queue->make_producer());
        rt.pool().submit([producer, &pushed_after_stop] {
            producer->push(1);  // fills the capacity
            pushed_after_stop.set_value(producer->push(2));
        });
        rt.spawn_detached(hold_without_reading(std::move(queue), consumer_parked));
        ASSERT_EQ(consumer_parked.get_future().wait_for(10s), std::future_status::ready);
    }
    ASSERT_EQ(pushed.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(pushed.get());
}

}  // namespace
}  // namespace trawlex::runtime
