/*
 * Checks when a BlockingPool starts, reuses and retires threads, and that queued, nested and
 * throwing jobs are all dealt with. Jobs park in a Gate, so a test can hold threads busy, read
 * thread_count() while nothing moves, and then open the gate. Results come back through atomics
 * and promises that the jobs capture by reference.
 */
#include "runtime/blocking_pool.hpp"

#include "eventually.hpp"
#include "gate.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>

namespace trawlex::runtime {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::Gate;

TEST(BlockingPool, GrowsAThreadForEveryBusyJob) {
    BlockingPool pool;
    Gate gate;
    constexpr std::size_t jobs = 24;
    for (std::size_t i = 0; i < jobs; ++i) pool.submit([&] { gate.pass(); });
    // All jobs are inside at once only if each got its own thread.
    EXPECT_TRUE(gate.wait_inside(jobs));
    EXPECT_EQ(pool.thread_count(), jobs);
    gate.open();
}

TEST(BlockingPool, QueuesBeyondTheCapAndRunsEverythingLater) {
    // Declared outside the pool's scope because jobs use both until the pool's destructor returns.
    Gate gate;
    std::atomic<int> done{0};
    {
        BlockingPool pool(3);
        for (int i = 0; i < 8; ++i) {
            pool.submit([&] {
                gate.pass();
                ++done;
            });
        }
        ASSERT_TRUE(gate.wait_inside(3));
        EXPECT_EQ(pool.thread_count(), 3u);
        gate.open();
        EXPECT_TRUE(eventually([&] { return done == 8; }));
        EXPECT_EQ(pool.thread_count(), 3u);
    }
    // A peak of 3 shows that the five queued jobs reused the same threads after the gate opened.
    EXPECT_EQ(gate.most_inside(), 3u);
}

TEST(BlockingPool, DestructionRunsQueuedJobs) {
    Gate gate;
    std::atomic<int> done{0};
    {
        BlockingPool pool(1);
        pool.submit([&] { gate.pass(); });
        // The only thread is held at the gate, so these ten stay queued and the destructor has to
        // see them run.
        for (int i = 0; i < 10; ++i) pool.submit([&] { ++done; });
        ASSERT_TRUE(gate.wait_inside(1));
        gate.open();
    }
    EXPECT_EQ(done, 10);
}

TEST(BlockingPool, JobsSubmittedByJobsDuringDestructionStillRun) {
    std::atomic<int> done{0};
    {
        BlockingPool pool(2);
        // The destructor may begin before the outer job does, so submit() has to accept work
        // during shutdown; each of the three levels adds one.
        pool.submit([&] {
            pool.submit([&] {
                pool.submit([&] { ++done; });
                ++done;
            });
            ++done;
        });
    }
    EXPECT_EQ(done, 3);
}

TEST(BlockingPool, IdleThreadsExitAndThePoolGrowsAgain) {
    BlockingPool pool(4, 20ms);
    std::promise<void> ran;
    pool.submit([&] { ran.set_value(); });
    ASSERT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
    // The count must fall to zero, so the second submit() has to start a new thread.
    EXPECT_TRUE(eventually([&] { return pool.thread_count() == 0; }));

    std::promise<void> again;
    pool.submit([&] { again.set_value(); });
    EXPECT_EQ(again.get_future().wait_for(10s), std::future_status::ready);
}

TEST(BlockingPool, AThrowingJobIsLoggedAndItsThreadKeepsWorking) {
    testing::LogCapture log({"runtime"});
    BlockingPool pool(1);
    std::promise<void> after;
    pool.submit([] { throw std::runtime_error("boom"); });
    // With a cap of one this job follows the throwing one, so once its promise is ready the log
    // entry exists.
    pool.submit([&] { after.set_value(); });
    ASSERT_EQ(after.get_future().wait_for(10s), std::future_status::ready);
    const auto events = log.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, spdlog::level::err);
    EXPECT_EQ(events[0].text, "blocking job failed: boom");
}

}  // namespace
}  // namespace trawlex::runtime
