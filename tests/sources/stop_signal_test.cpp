/*
 * Checks that a task awaiting a stop receiver resumes whichever way the sending side finishes: one
 * send, two sends, or a sender destroyed without sending. The wait runs on the runtime while the
 * test thread triggers the stop, so a lost wake-up shows as a missed deadline. A separate test
 * sends after the receiver has been destroyed.
 */
#include "sources/stop_signal.hpp"

#include "runtime/runtime.hpp"
#include "streamed_test_support.hpp"

#include <gtest/gtest.h>

namespace trawlex::sources {
namespace {

asio::awaitable<base::Result<void>> wait_for_stop(StopReceiver stop) {
    co_await stop.wait();
    co_return base::Result<void>();
}

enum class StopBy { Send, SendTwice, Drop };

class StopSignal : public ::testing::TestWithParam<StopBy> {};

TEST_P(StopSignal, ReceiverWakes) {
    ::trawlex::runtime::Runtime rt(2);
    auto [sender, receiver] = make_stop_signal();
    // The optional lets the Drop case destroy the sender mid-test; a plain local would live until
    // the test returns.
    auto held = std::make_optional(std::move(sender));
    auto done = testing::start(rt, wait_for_stop(std::move(receiver)));
    switch (GetParam()) {
        case StopBy::Send: held->send(); break;
        case StopBy::SendTwice: held->send(); held->send(); break;
        case StopBy::Drop: held.reset(); break;
    }
    ASSERT_EQ(done.wait_until(testing::deadline()), std::future_status::ready);
    EXPECT_TRUE(done.get().ok());
}

INSTANTIATE_TEST_SUITE_P(Ways, StopSignal, ::testing::Values(StopBy::Send, StopBy::SendTwice, StopBy::Drop));

TEST(StopSignalEnded, SendAfterTheReceiverIsGoneIsIgnored) {
    auto [sender, receiver] = make_stop_signal();
    { auto gone = std::move(receiver); }
    sender.send();
    sender.send();
}

}  // namespace
}  // namespace trawlex::sources
