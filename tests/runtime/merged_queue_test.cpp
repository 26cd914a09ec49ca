/*
 * Tests MergedQueue, which carries items from blocking producers to a coroutine consumer. push()
 * waits while its producer already has a full capacity of items queued; next() yields nullopt once
 * the queue is closed, or once the producers have ended and their items are taken. The fixture's
 * await() runs a consumer on rt_ and blocks for its result, while PolledConsumer drives its own
 * io_context so that a test can see the consumer still waiting. For a push expected to block,
 * push_async() gives it a thread and blocks() confirms that it is waiting before the test goes on.
 */
#include "runtime/merged_queue.hpp"

#include "eventually.hpp"
#include "runtime/runtime.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace trawlex::runtime {
namespace {

using namespace std::chrono_literals;
using Queue = MergedQueue<int>;

struct Item {
    int producer;
    int seq;
};

// Collects items until next() yields nullopt, so it finishes only after the producers have ended
// or the queue is closed. The shared_ptr is taken by value so that the coroutine frame keeps the
// queue alive while suspended.
asio::awaitable<std::vector<Item>> drain(std::shared_ptr<MergedQueue<Item>> queue) {
    std::vector<Item> out;
    while (auto item = co_await queue->next()) out.push_back(*item);
    co_return out;
}

asio::awaitable<std::optional<int>> take_one(std::shared_ptr<Queue> queue) { co_return co_await queue->next(); }

class MergedQueueTest : public ::testing::Test {
protected:
    // Blocks the test thread, not a thread of rt_, until the coroutine ends; an exception thrown
    // in it comes out of future.get().
    template <class T>
    T await(asio::awaitable<T> task) {
        auto future = asio::co_spawn(rt_.io(), std::move(task), asio::use_future);
        if (future.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "consumer did not finish";
            // There is no T to return, and the unfinished coroutine still holds the queue, so the
            // process stops here.
            std::abort();
        }
        return future.get();
    }

    std::shared_ptr<Queue> make_queue(std::size_t capacity) { return Queue::create(rt_.io().get_executor(), capacity); }

    Runtime rt_{2};
};

// A push on its own thread, so the test can see whether it is still blocked.
std::future<bool> push_async(Queue::Producer& producer, int value) {
    // Forcing the async policy matters: a deferred push would not start until get(), and blocks()
    // would never see it. The producer is captured by reference and must outlive the push; the
    // future's destructor also waits for the push to return.
    return std::async(std::launch::async, [&producer, value] { return producer.push(value); });
}

template <class T>
bool is_ready(const std::future<T>& future) {
    // A zero wait only asks for the state and does not block.
    return future.wait_for(0s) == std::future_status::ready;
}

// Waits until `push` has either blocked in the queue or returned; true if it is blocked.
bool blocks(const Queue& queue, const std::future<bool>& push) {
    // Also stops when the push returns, so a push that goes through gives false at once and not
    // after the full limit. The count covers the whole queue, so this works with one blocked push
    // at a time.
    testing::eventually([&] { return queue.blocked_producers() == 1 || is_ready(push); });
    return queue.blocked_producers() == 1 && !is_ready(push);
}

// A consumer on an io_context that the test runs itself: after poll() it has either finished or
// parked, with nothing left to run.
struct PolledConsumer {
    explicit PolledConsumer(std::size_t capacity) : queue(Queue::create(io.get_executor(), capacity)) {}

    // Only schedules the consumer; nothing runs until finished() or finish() drives io.
    void start() { result = asio::co_spawn(io, take_one(queue), asio::use_future); }

    bool finished() {
        io.poll();
        return is_ready(result);
    }

    // Runs until the consumer is done (the parked wait is the only work) or the deadline.
    std::optional<int> finish() {
        // Returns as soon as io runs out of work, so the ten seconds pass only if the consumer
        // stays parked.
        io.run_for(10s);
        if (!is_ready(result)) {
            ADD_FAILURE() << "consumer did not finish";
            std::abort();
        }
        // get() empties the future, so finish() can be called once for each start().
        return result.get();
    }

    // Declared before queue, which is built from its executor, and therefore destroyed after it.
    asio::io_context io;
    std::shared_ptr<Queue> queue;
    std::future<std::optional<int>> result;
};

TEST_F(MergedQueueTest, EndsAtOnceWithoutProducers) {
    auto queue = make_queue(4);
    EXPECT_EQ(await(take_one(queue)), std::nullopt);
}

TEST_F(MergedQueueTest, EndsWhenProducersAreDroppedWithoutPushing) {
    auto queue = make_queue(4);
    {
        auto a = queue->make_producer();
        auto b = queue->make_producer();
        auto moved = std::move(b);  // a moved-from producer does not end twice
    }
    EXPECT_EQ(await(take_one(queue)), std::nullopt);
}

TEST_F(MergedQueueTest, WaitsForTheLastProducerToEnd) {
    PolledConsumer consumer(4);
    auto a = consumer.queue->make_producer();
    auto b = consumer.queue->make_producer();
    consumer.start();
    EXPECT_FALSE(consumer.finished());
    a.close();
    // One of two producers has ended, so the consumer must stay parked until the other does too.
    EXPECT_FALSE(consumer.finished());
    b.close();
    EXPECT_EQ(consumer.finish(), std::nullopt);
}

TEST_F(MergedQueueTest, DeliversItemsPushedBeforeTheProducerEnded) {
    auto queue = make_queue(4);
    {
        auto producer = queue->make_producer();
        ASSERT_TRUE(producer.push(1));
        ASSERT_TRUE(producer.push(2));
    }
    // The producer has already ended here, yet its two items must come out before the nullopt.
    EXPECT_EQ(await(take_one(queue)), 1);
    EXPECT_EQ(await(take_one(queue)), 2);
    EXPECT_EQ(await(take_one(queue)), std::nullopt);
}

TEST_F(MergedQueueTest, MergesManyProducerThreadsKeepingEachOnesOrder) {
    constexpr int producers = 8;
    constexpr int per_producer = 2000;
    // Four places against 2000 pushes per producer makes full queues likely, so waiting and waking
    // are exercised too.
    auto queue = MergedQueue<Item>::create(rt_.io().get_executor(), 4);
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        // Producers are made here, before drain() starts, so the queue cannot look finished while
        // threads are still starting. Each thread owns its producer, which ends along with the
        // thread's lambda and so lets drain() return.
        threads.emplace_back([p, producer = queue->make_producer()]() mutable {
            for (int i = 0; i < per_producer; ++i) ASSERT_TRUE(producer.push(Item{p, i}));
        });
    }
    // Draining has to come before the joins: producers blocked at capacity could not finish
    // otherwise.
    const auto items = await(drain(queue));
    for (auto& t : threads) t.join();

    ASSERT_EQ(items.size(), std::size_t{producers * per_producer});
    // Holds the sequence number due next from each producer. Items of different producers may
    // interleave freely, but within one producer they must run 0, 1, 2 and so on.
    std::vector<int> next(producers, 0);
    for (const auto& item : items) {
        ASSERT_EQ(item.seq, next[item.producer]) << "producer " << item.producer;
        ++next[item.producer];
    }
}

TEST_F(MergedQueueTest, AProducerAtCapacityWaitsUntilOneIsTaken) {
    auto queue = make_queue(2);
    auto producer = queue->make_producer();
    auto other = queue->make_producer();
    ASSERT_TRUE(producer.push(1));
    ASSERT_TRUE(producer.push(2));
    // The capacity is per producer: another one is not held back.
    ASSERT_TRUE(other.push(10));

    auto third = push_async(producer, 3);
    ASSERT_TRUE(blocks(*queue, third));
    // Taking 1 leaves this producer with one item queued out of two, which lets the waiting push
    // of 3 go through.
    EXPECT_EQ(await(take_one(queue)), 1);
    ASSERT_EQ(third.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(third.get());

    producer.close();
    other.close();
    // Items come out in order of arrival across producers: 3 got in only after 1 was taken, so it
    // stands behind 10.
    EXPECT_EQ(await(take_one(queue)), 2);
    EXPECT_EQ(await(take_one(queue)), 10);
    EXPECT_EQ(await(take_one(queue)), 3);
    EXPECT_EQ(await(take_one(queue)), std::nullopt);
}

TEST_F(MergedQueueTest, CloseDiscardsItemsAndReleasesBlockedProducers) {
    auto queue = make_queue(1);
    auto producer = queue->make_producer();
    ASSERT_TRUE(producer.push(1));
    auto blocked = push_async(producer, 2);
    ASSERT_TRUE(blocks(*queue, blocked));

    queue->close();
    ASSERT_EQ(blocked.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(blocked.get());
    EXPECT_FALSE(producer.push(3));
    // Item 1 was never taken and the producer is still open, yet the consumer gets nullopt at
    // once.
    EXPECT_EQ(await(take_one(queue)), std::nullopt);

    // Making a producer on a closed queue is allowed; only its pushes fail.
    auto late = queue->make_producer();
    EXPECT_FALSE(late.push(4));
}

TEST_F(MergedQueueTest, DroppingTheConsumerReleasesBlockedProducers) {
    auto queue = make_queue(1);
    auto producer = queue->make_producer();
    ASSERT_TRUE(producer.push(1));
    auto blocked = push_async(producer, 2);
    ASSERT_TRUE(blocks(*queue, blocked));

    // Drops the test's only shared_ptr to the queue. The producer does not keep the queue open, so
    // waiting and later pushes return false, as after close().
    queue.reset();
    ASSERT_EQ(blocked.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(blocked.get());
    EXPECT_FALSE(producer.push(3));
}

TEST_F(MergedQueueTest, CloseWakesAWaitingConsumer) {
    PolledConsumer consumer(1);
    auto producer = consumer.queue->make_producer();
    consumer.start();
    EXPECT_FALSE(consumer.finished());
    // The producer is still open, so the nullopt can only come from close().
    consumer.queue->close();
    EXPECT_EQ(consumer.finish(), std::nullopt);
}

TEST_F(MergedQueueTest, ZeroCapacityActsAsOne) {
    auto queue = make_queue(0);
    auto producer = queue->make_producer();
    ASSERT_TRUE(producer.push(1));
    // The first push went through and this one waits, which is how a capacity of 1 behaves; a
    // literal zero would block the first as well.
    auto blocked = push_async(producer, 2);
    ASSERT_TRUE(blocks(*queue, blocked));
    EXPECT_EQ(await(take_one(queue)), 1);
    ASSERT_EQ(blocked.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(blocked.get());
}

TEST_F(MergedQueueTest, MovedFromProducerPushesNothing) {
    auto queue = make_queue(1);
    auto producer = queue->make_producer();
    auto taken = std::move(producer);
    // The refused push must not use up the single place, or push(2) would block.
    EXPECT_FALSE(producer.push(1));
    EXPECT_TRUE(taken.push(2));
}

}  // namespace
}  // namespace trawlex::runtime
