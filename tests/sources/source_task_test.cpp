/*
 * Checks how the body of a source runs as a detached task and how its end is reported.
 * spawn_source_task gets a runtime or executor, a kind text, a coroutine and a report made of a
 * channel, an id and the status to use on failure. A body that fails or throws yields one log line
 * and one status message with the reason, while a successful one yields neither. The tests join
 * the runtime before they check that nothing more came. The last two tests cover
 * register_session_source_path, which writes a source's path into the index catalog.
 */
#include "sources/source_task.hpp"

#include "runtime/recording_channel.hpp"
#include "runtime/runtime.hpp"
#include "streamed_test_support.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <asio/this_coro.hpp>

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace trawlex::sources::runtime {
namespace {

// The bodies take their arguments by value, because a coroutine runs after the call that made it
// has returned: its frame keeps copies, where a reference could dangle.
asio::awaitable<base::Result<void>> failing_body(std::string message) { co_return base::make_error(std::move(message)); }

asio::awaitable<base::Result<void>> throwing_body(std::string message) {
    throw std::runtime_error(message);
    // Never reached, but its co_return is what makes this function a coroutine. Without it the
    // exception would leave the call itself and never pass through the task.
    co_return base::Result<void>();
}

// The promise is set before the body returns, so it says that the body ran, not that the task
// around it is finished.
asio::awaitable<base::Result<void>> succeeding_body(std::shared_ptr<std::promise<void>> done) {
    done->set_value();
    co_return base::Result<void>();
}

std::shared_ptr<::trawlex::runtime::RecordingChannel> recording_channel() {
    return std::make_shared<::trawlex::runtime::RecordingChannel>();
}

SourceTaskReport report_to(const std::shared_ptr<::trawlex::runtime::RecordingChannel>& channel,
                           std::string failed_status = "error") {
    // A fixed id, so the whole status message can be compared as text.
    return SourceTaskReport{channel, base::Uuid::parse("5f0c1c1e-3f6a-4d2b-9a7e-0d1f2a3b4c5d").value(),
                            std::move(failed_status)};
}

struct FailureCase {
    const char* name;
    bool throws;
    // The status comes from the report and not from the kind of failure: with done, a body that
    // fails is sent as done, still with boom as its message.
    const char* failed_status;
};

class SourceTaskFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SourceTaskFailure, IsLoggedOnceWithTheKindTextAndSentAsTheStatusWithTheReason) {
    // Captures two loggers: sources for the expected line, and runtime to notice a failure that
    // got past the task.
    trawlex::testing::LogCapture log({"sources", "runtime"});
    ::trawlex::runtime::Runtime rt(2);
    auto channel = recording_channel();
    // Both bodies have the same type, so a returned error and a thrown exception go through the
    // same call and must give the same result.
    spawn_source_task(rt, "Stdin", GetParam().throws ? throwing_body("boom") : failing_body("boom"),
                      report_to(channel, GetParam().failed_status));
    const auto logged = [&] {
        auto events = log.events();
        return std::count_if(events.begin(), events.end(), [](const trawlex::testing::LoggedEvent& e) {
            return e.logger == "sources" && e.level == spdlog::level::err && e.text == "Stdin source error: boom";
        });
    };
    ASSERT_TRUE(testing::eventually([&] { return logged() > 0; }));
    rt.stop_and_join();
    // Polling showed at least one line. Exactly one can be claimed only after the join, when a
    // second would have been written.
    EXPECT_EQ(logged(), 1);
    // Nothing escapes into the runtime's own failure log.
    for (const auto& e : log.events()) EXPECT_NE(e.logger, "runtime") << e.text;
    // The source says it has ended, and why, where its status is read.
    EXPECT_EQ(channel->messages(),
              std::vector<std::string>{std::string(R"({"type":"sourceStatus","sourceId":"5f0c1c1e-3f6a-4d2b-9a7e-0d1f2a3b4c5d",)") +
                                       R"("status":")" + GetParam().failed_status +
                                       R"(","message":"boom","progress":null})"});
}

INSTANTIATE_TEST_SUITE_P(Bodies, SourceTaskFailure,
                         ::testing::Values(FailureCase{"error", false, "error"}, FailureCase{"exception", true, "error"},
                                           FailureCase{"command", false, "done"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SourceTask, SuccessfulBodyLogsNothing) {
    trawlex::testing::LogCapture log({"sources"});
    ::trawlex::runtime::Runtime rt(1);
    // Shared between the test and the coroutine, so the promise lives as long as either needs it.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    auto channel = recording_channel();
    spawn_source_task(rt.io().get_executor(), "Pipe", succeeding_body(done), report_to(channel));
    ASSERT_EQ(finished.wait_until(testing::deadline()), std::future_status::ready);
    // Joining runs the wrapper to its end: a log line would be written by then.
    rt.stop_and_join();
    EXPECT_TRUE(log.events().empty());
    EXPECT_TRUE(channel->messages().empty());
}

asio::awaitable<base::Result<void>> marking_body(std::shared_ptr<std::atomic<bool>> ran) {
    ran->store(true);
    co_return base::Result<void>();
}

// What a command body does: it starts a task from a worker and answers at once.
asio::awaitable<void> spawn_from_worker(std::shared_ptr<std::atomic<bool>> ran,
                                        std::shared_ptr<std::promise<bool>> ran_before_return) {
    // Uses the executor this coroutine itself runs on, the case in which a task could be started
    // inline.
    spawn_source_task(co_await asio::this_coro::executor, "File", marking_body(ran), report_to(recording_channel()));
    // Read before this coroutine gives up the worker, so true would mean the body ran inside
    // spawn_source_task.
    ran_before_return->set_value(ran->load());
}

TEST(SourceTask, SpawnedFromAWorkerTheBodyRunsLaterNotInsideTheCaller) {
    // One worker: the body can only run once the caller has given it up.
    ::trawlex::runtime::Runtime rt(1);
    auto ran = std::make_shared<std::atomic<bool>>(false);
    auto ran_before_return = std::make_shared<std::promise<bool>>();
    auto answered = ran_before_return->get_future();
    rt.spawn_detached(spawn_from_worker(ran, ran_before_return));
    ASSERT_EQ(answered.wait_until(testing::deadline()), std::future_status::ready);
    EXPECT_FALSE(answered.get());
    // The body must still run, once the calling coroutine has ended and freed the only worker.
    EXPECT_TRUE(testing::eventually([&] { return ran->load(); }));
    rt.stop_and_join();
}

TEST(RegisterSessionSourcePath, GivenPathReplacesAndNoPathKeepsTheEarlierOne) {
    storage::SharedIndex index;
    const auto id = base::Uuid::random_v4();
    register_session_source_path(id, "/a.log", index);
    register_session_source_path(id, "/b.log", index);
    // No path means leave it as it is: after /a.log and /b.log the entry stays /b.log and is not
    // erased.
    register_session_source_path(id, std::nullopt, index);
    EXPECT_EQ(index.lock()->catalog().paths.at(id), "/b.log");

    const auto other = base::Uuid::random_v4();
    register_session_source_path(other, std::nullopt, index);
    // With no earlier path to keep, nothing is added, not even an empty entry.
    EXPECT_EQ(index.lock()->catalog().paths.count(other), 0u);
}

TEST(RegisterSessionSourcePath, RemovedSourceGetsNoPath) {
    storage::SharedIndex index;
    const auto id = base::Uuid::random_v4();
    // The id was never registered, yet removing it is enough to mark it: a path that arrives
    // afterwards is ignored, unlike one for an id the index has not seen.
    index.lock()->remove_source(id);
    register_session_source_path(id, "/late.log", index);
    EXPECT_EQ(index.lock()->catalog().paths.count(id), 0u);
}

}  // namespace
}  // namespace trawlex::sources::runtime
