/*
 * Checks that an unbounded string queue hands over what was pushed and that each end notices when
 * the other goes away. Most tests push through a sender, then run a coroutine on a two-thread
 * runtime that collects items until next() yields nothing, and compare the collected vector. That
 * reader finishes only once the sender is closed, destroyed or replaced, so a test must end the
 * stream before it waits for the items.
 */
#include "runtime/unbounded_queue.hpp"

#include "runtime/runtime.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace trawlex::runtime {
namespace {

using namespace std::chrono_literals;
using Queue = UnboundedQueue<std::string>;

// The frame holds only a reference, so the receiver must outlive the coroutine.
asio::awaitable<std::vector<std::string>> drain(Queue::Receiver& receiver) {
    std::vector<std::string> out;
    while (auto item = co_await receiver.next()) out.push_back(std::move(*item));
    co_return out;
}

class UnboundedQueueTest : public ::testing::Test {
protected:
    std::vector<std::string> drain_all(Queue::Receiver& receiver) {
        auto future = asio::co_spawn(rt_.io(), drain(receiver), asio::use_future);
        if (future.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "reader did not finish";
            // Going on to get() would block for good on a reader that never ends.
            std::abort();
        }
        return future.get();
    }

    Runtime rt_{2};
};

TEST_F(UnboundedQueueTest, DeliversEverythingThenEndsWhenTheSenderCloses) {
    auto [sender, receiver] = Queue::create();
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(sender.push(std::to_string(i)));
    sender.close();
    EXPECT_FALSE(sender.push("late"));
    const auto items = drain_all(receiver);
    ASSERT_EQ(items.size(), 1000u);
    EXPECT_EQ(items.front(), "0");
    EXPECT_EQ(items.back(), "999");
}

TEST_F(UnboundedQueueTest, DroppingTheSenderEndsTheStream) {
    auto [sender, receiver] = Queue::create();
    { auto gone = std::move(sender); }
    EXPECT_TRUE(drain_all(receiver).empty());
}

TEST_F(UnboundedQueueTest, AWaitingReaderIsWokenByPushesFromAnotherThread) {
    auto [sender, receiver] = Queue::create();
    auto reader = asio::co_spawn(rt_.io(), drain(receiver), asio::use_future);
    // The closure owns the sender and dies with the thread, which ends the stream without a
    // close().
    std::thread writer([s = std::move(sender)]() mutable {
        for (int i = 0; i < 500; ++i) s.push(std::to_string(i));
    });
    writer.join();
    ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(reader.get().size(), 500u);
}

TEST_F(UnboundedQueueTest, PushFailsOnceTheReceiverIsDropped) {
    auto [sender, receiver] = Queue::create();
    EXPECT_TRUE(sender.push("kept"));
    { auto gone = std::move(receiver); }
    EXPECT_FALSE(sender.push("dropped"));
}

TEST_F(UnboundedQueueTest, MoveAssignmentEndsTheStreamItReplaces) {
    auto [first_sender, first_receiver] = Queue::create();
    auto [second_sender, second_receiver] = Queue::create();
    first_sender.push("a");
    // Assigning over the first sender drops its stream as destruction would: "a" is still
    // delivered, then the first reader ends.
    first_sender = std::move(second_sender);
    EXPECT_EQ(drain_all(first_receiver), std::vector<std::string>{"a"});
    EXPECT_TRUE(first_sender.push("b"));
    first_sender.close();
    EXPECT_EQ(drain_all(second_receiver), std::vector<std::string>{"b"});
}

}  // namespace
}  // namespace trawlex::runtime
