/*
 * Tests RecordingChannel, which keeps the messages it is sent so that they can be read back with
 * messages(). send() gives a result that tests true on success and carries an error once close()
 * has been called. wait_for_count() blocks until enough messages are recorded or its deadline
 * passes.
 */
#include "runtime/recording_channel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace trawlex::runtime {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(RecordingChannel, RecordsMessagesInOrder) {
    RecordingChannel channel;
    ASSERT_TRUE(channel.send(R"({"a":1})"));
    ASSERT_TRUE(channel.send(R"({"a":2})"));
    EXPECT_EQ(channel.messages(), (std::vector<std::string>{R"({"a":1})", R"({"a":2})"}));
}

TEST(RecordingChannel, WaitsForSendsFromOtherThreadsUntilTheDeadline) {
    RecordingChannel channel;
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&] {
            // The result is dropped because a failed send would leave the count short of 400
            // below.
            for (int i = 0; i < 100; ++i) (void)channel.send("{}");
        });
    }
    // Waits before joining, so that it can overlap the four senders of 100 messages each.
    EXPECT_TRUE(channel.wait_for_count(400, Clock::now() + 10s));
    for (auto& t : senders) t.join();
    EXPECT_EQ(channel.messages().size(), 400u);
    // A count that is never reached reports false once the deadline has passed.
    EXPECT_FALSE(channel.wait_for_count(401, Clock::now()));
}

TEST(RecordingChannel, AfterCloseEverySendFailsWithTheTextAndRecordsNothing) {
    RecordingChannel channel;
    ASSERT_TRUE(channel.send("first"));
    channel.close("channel closed: page gone");
    // Sends twice to show that the close text is kept and not used up by the first failure.
    for (int i = 0; i < 2; ++i) {
        auto sent = channel.send("later");
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error().message, "channel closed: page gone");
    }
    EXPECT_EQ(channel.messages(), std::vector<std::string>{"first"});
}

}  // namespace
}  // namespace trawlex::runtime
