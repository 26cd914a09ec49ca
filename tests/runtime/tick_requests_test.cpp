#include "runtime/tick_requests.hpp"

#include "eventually.hpp"
#include "runtime/runtime.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>

namespace trawlex::runtime {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

constexpr auto kPeriod = 5ms;

// The runtime goes first, and a poster a failed test left running with it.
struct TickRequestsTest : ::testing::Test {
    std::shared_ptr<TickRequests> requests = TickRequests::create();
    std::atomic<int> ticks{0};
    std::future<void> poster;
    Runtime rt{2};

    // `on_tick` runs after each tick is counted; its result is the tick's.
    void start(std::function<bool()> on_tick = [] { return true; }) {
        auto post_tick = [this, on_tick = std::move(on_tick)] {
            ticks.fetch_add(1);
            return on_tick();
        };
        poster = asio::co_spawn(rt.io(), post_asked_ticks(requests, kPeriod, std::move(post_tick)), asio::use_future);
    }

    bool poster_ended() { return poster.wait_for(10s) == std::future_status::ready; }
};

TEST_F(TickRequestsTest, WithoutAnAskThePosterSleepsAndEachAskGetsOneTick) {
    start();
    ASSERT_TRUE(eventually([&] { return requests->parked(); }));
    EXPECT_EQ(ticks.load(), 0);
    for (int asked = 1; asked <= 2; ++asked) {
        requests->ask();
        ASSERT_TRUE(eventually([&] { return ticks.load() == asked && requests->parked(); }));
    }
    requests->close();
    ASSERT_TRUE(poster_ended());
    EXPECT_EQ(ticks.load(), 2);
}

TEST_F(TickRequestsTest, AsksBeforeTheTickComeToOne) {
    requests->ask();
    requests->ask();
    requests->ask();
    start();
    ASSERT_TRUE(eventually([&] { return ticks.load() == 1 && requests->parked(); }));
    requests->close();
    ASSERT_TRUE(poster_ended());
    EXPECT_EQ(ticks.load(), 1);
}

// The loop asks again while it handles a tick, when that tick left work for the next one.
TEST_F(TickRequestsTest, AnAskWhileTheTickIsHandledGetsATickOfItsOwn) {
    requests->ask();
    start([this] {
        if (ticks.load() < 3) requests->ask();
        return true;
    });
    ASSERT_TRUE(eventually([&] { return ticks.load() == 3 && requests->parked(); }));
    requests->close();
    ASSERT_TRUE(poster_ended());
}

TEST_F(TickRequestsTest, CloseEndsAParkedOrASleepingPosterAndATickWithoutReaderEndsIt) {
    start();
    ASSERT_TRUE(eventually([&] { return requests->parked(); }));
    requests->close();
    ASSERT_TRUE(poster_ended());

    // Closed with an ask standing: no tick follows.
    requests = TickRequests::create();
    requests->ask();
    requests->close();
    start();
    ASSERT_TRUE(poster_ended());
    EXPECT_EQ(ticks.load(), 0);

    requests = TickRequests::create();
    requests->ask();
    start([] { return false; });
    ASSERT_TRUE(poster_ended());
    EXPECT_EQ(ticks.load(), 1);
    requests->ask();
    EXPECT_FALSE(requests->parked());
}

}  // namespace
}  // namespace trawlex::runtime
