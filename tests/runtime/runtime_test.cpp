#include "runtime/runtime.hpp"

#include "base/result.hpp"
#include "eventually.hpp"
#include "gate.hpp"
#include "runtime/merged_queue.hpp"
#include "runtime/run_blocking.hpp"
#include "runtime/unbounded_queue.hpp"
#include "support/log_capture.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdlib>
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

// Keeps `busy` alive, never reading it, while parked in next() of a queue that stays empty.
asio::awaitable<void> hold_while_parked_in_merged(std::shared_ptr<MergedQueue<int>> busy,
                                                  std::shared_ptr<MergedQueue<int>> idle) {
    co_await idle->next();
    busy->close();
}

asio::awaitable<void> hold_while_parked_in_unbounded(std::shared_ptr<MergedQueue<int>> busy,
                                                     UnboundedQueue<int>::Receiver& idle) {
    co_await idle.next();
    busy->close();
}

// Stops on another thread so that a hang fails the test instead of stalling it.
void stop_within_deadline(Runtime& rt) {
    auto stopped = std::async(std::launch::async, [&rt] { rt.stop_and_join(); });
    if (stopped.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "stop_and_join did not return";
        std::abort();
    }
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

TEST(RunBlocking, AThrowingFunctionResumesTheCoroutineWithItsException) {
    testing::LogCapture log({"runtime"});
    Runtime rt(2);
    auto task = [&]() -> asio::awaitable<std::string> {
        std::string seen;
        auto throw_int = []() -> int { throw std::runtime_error("value gone"); };
        auto throw_void = [] { throw std::runtime_error("void gone"); };
        try {
            co_await run_blocking(rt.pool(), throw_int);
        } catch (const std::runtime_error& e) {
            seen += e.what();
        }
        seen += rt.io().get_executor().running_in_this_thread() ? " (io) " : " (elsewhere) ";
        try {
            co_await run_blocking(rt.pool(), throw_void);
        } catch (const std::runtime_error& e) {
            seen += e.what();
        }
        seen += rt.io().get_executor().running_in_this_thread() ? " (io)" : " (elsewhere)";
        co_return seen;
    };
    EXPECT_EQ(await_on(rt, task()), "value gone (io) void gone (io)");
    // The exception went to the coroutine, not to the pool's log.
    rt.stop_and_join();
    EXPECT_TRUE(log.events().empty());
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

// A consumer parked in a queue's next() is destroyed by the shutdown like any pending
// operation, so the queue its frame owns closes and its blocked producer returns.
class StopWithAParkedConsumer : public ::testing::TestWithParam<bool> {};

TEST_P(StopWithAParkedConsumer, ReleasesTheProducerBlockedOnTheConsumersQueue) {
    const bool parked_in_merged = GetParam();
    Runtime rt(1);
    auto busy = MergedQueue<int>::create(rt.io().get_executor(), 1);
    auto idle_merged = MergedQueue<int>::create(rt.io().get_executor(), 1);
    auto idle_producer = idle_merged->make_producer();  // keeps idle_merged open and empty
    auto [idle_sender, idle_receiver] = UnboundedQueue<int>::create();

    std::promise<bool> last_push;
    auto last_pushed = last_push.get_future();
    auto producer = std::make_shared<MergedQueue<int>::Producer>(busy->make_producer());
    rt.pool().submit([producer, &last_push] {
        producer->push(1);  // fills the capacity
        last_push.set_value(producer->push(2));
    });
    ASSERT_TRUE(testing::eventually([&] { return busy->blocked_producers() == 1; }));

    if (parked_in_merged) {
        rt.spawn_detached(hold_while_parked_in_merged(busy, idle_merged));
    } else {
        rt.spawn_detached(hold_while_parked_in_unbounded(busy, idle_receiver));
    }
    // Only the consumer's frame holds the busy queue now; it is parked once a handler posted
    // after it has run (one io thread, run in order).
    busy.reset();
    asio::post(rt.io(), asio::use_future).get();

    stop_within_deadline(rt);
    ASSERT_EQ(last_pushed.wait_for(0s), std::future_status::ready);
    EXPECT_FALSE(last_pushed.get());
    // The idle queues outlive the consumer; a push fires its destroyed wake harmlessly.
    EXPECT_TRUE(parked_in_merged ? idle_producer.push(3) : idle_sender.push(3));
}

// Records on destruction whether the runtime's stop had returned by then.
struct Canary {
    explicit Canary(std::shared_ptr<std::atomic<int>> s) : state(std::move(s)) {}
    Canary(Canary&& other) noexcept : state(std::move(other.state)) {}
    ~Canary() {
        if (state) state->fetch_add(1);
    }
    std::shared_ptr<std::atomic<int>> state;
};

// Opens the gate when the handler that owns it is destroyed unrun (or if it runs).
struct OpenOnDestroy {
    explicit OpenOnDestroy(std::shared_ptr<testing::Gate> g) : gate(std::move(g)) {}
    OpenOnDestroy(OpenOnDestroy&& other) noexcept : gate(std::move(other.gate)) {}
    ~OpenOnDestroy() {
        if (gate) gate->open();
    }
    std::shared_ptr<testing::Gate> gate;
};

asio::awaitable<void> await_job_holding(Canary canary, BlockingPool& pool, std::function<void()> job) {
    Canary held = std::move(canary);
    co_await run_blocking(pool, std::move(job));
}

// A pool job that ends while the context is being shut down: its waiter must not be posted into
// the context then (its handlers are destroyed without a lock), and is destroyed by the stop
// itself rather than left for whoever destroys the context later.
TEST(Runtime, AJobEndingDuringTheShutdownHasItsWaiterDestroyedByTheStop) {
    Runtime rt(1);
    auto busy = MergedQueue<int>::create(rt.io().get_executor(), 1);
    MergedQueue<int>* busy_queue = busy.get();
    auto idle = MergedQueue<int>::create(rt.io().get_executor(), 1);
    auto idle_producer = idle->make_producer();
    auto producer = std::make_shared<MergedQueue<int>::Producer>(busy->make_producer());
    auto late = std::make_shared<testing::Gate>();

    // Blocked on the busy queue until the shutdown destroys its parked consumer, then held until
    // the context destroys its queued handlers.
    std::function<void()> job = [producer, late] {
        producer->push(1);
        producer->push(2);
        late->pass();
    };
    auto destroyed = std::make_shared<std::atomic<int>>(0);
    rt.spawn_detached(await_job_holding(Canary(destroyed), rt.pool(), std::move(job)));
    ASSERT_TRUE(testing::eventually([&] { return busy_queue->blocked_producers() == 1; }));
    rt.spawn_detached(hold_while_parked_in_merged(std::move(busy), idle));
    asio::post(rt.io(), asio::use_future).get();

    // The one io thread is held until the stop has begun, so the opener stays queued.
    asio::post(rt.io(), [&rt] { ASSERT_TRUE(testing::eventually([&] { return rt.io().stopped(); })); });
    asio::post(rt.io(), [opener = OpenOnDestroy(late)] {});

    stop_within_deadline(rt);
    EXPECT_EQ(destroyed->load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Runtime, StopWithAParkedConsumer, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "InMergedQueue" : "InUnboundedQueue"; });

}  // namespace
}  // namespace trawlex::runtime
