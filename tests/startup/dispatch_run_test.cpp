/*
 * Runs small command bodies through the synchronous and the asynchronous dispatch path and
 * compares the answers as text. Arguments are taken from the payload in the order listed, and the
 * first failure becomes the answer instead of running the body. Otherwise the body's value, error
 * or exception is the answer. The sync() helper expects it on the calling thread before the run
 * returns; async() expects exactly one, from another thread.
 */
#include "startup/dispatch_run.hpp"

#include "dispatch_test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace trawlex::startup {
namespace {

using testing::CallProbe;

struct FakeContext {
    // Mutable because bodies receive a const context, and atomic because asynchronous bodies count
    // on a runtime thread while the test thread reads.
    mutable std::atomic<int> runs{0};
};

std::uint64_t add(std::uint64_t a, std::uint64_t b, const FakeContext& ctx) {
    ++ctx.runs;
    return a + b;
}
void do_nothing(const FakeContext& ctx) { ++ctx.runs; }
bool yes(const FakeContext&) { return true; }
base::Result<void> refuse(const std::string& why, const FakeContext&) { return base::make_error(why); }
base::Result<std::string> echo(std::optional<std::string> text, const FakeContext&) { return text.value_or("none"); }
std::uint64_t explode(const FakeContext&) { throw std::runtime_error("boom"); }

// Takes the list by value so that it lives in the coroutine frame; a reference could dangle once
// the spawning call has returned.
asio::awaitable<std::vector<std::string>> list_back(std::vector<std::string> items, const FakeContext& ctx) {
    ++ctx.runs;
    co_return items;
}
asio::awaitable<base::Result<std::uint64_t>> fail_async(const FakeContext&) {
    co_return base::make_error("entry with seq 4 not found");
}
asio::awaitable<void> nothing_async(const FakeContext&) { co_return; }
asio::awaitable<base::Result<void>> send_then_end(runtime::ChannelPtr channel, std::uint64_t n, const FakeContext& ctx) {
    ++ctx.runs;
    for (std::uint64_t i = 0; i < n; ++i) {
        // The first failed send ends the command with the channel's own error, and the remaining
        // numbers are not sent.
        if (auto sent = channel->send(std::to_string(i)); !sent) co_return sent.take_error();
    }
    co_return base::Result<void>();
}
asio::awaitable<std::uint64_t> explode_async(const FakeContext&) {
    throw std::runtime_error("async boom");
    // Never reached, but it makes the function a coroutine, so the exception is thrown when the
    // body is awaited and not when it is called.
    co_return 0;
}

class DispatchRun : public ::testing::Test {
protected:
    runtime::Runtime rt{2};
    std::shared_ptr<FakeContext> ctx = std::make_shared<FakeContext>();

    template <class Body, class... Args>
    std::string sync(std::string_view payload, Body body, Args... args) {
        CallProbe probe;
        // Passes the context by reference, which is enough because the command is finished when
        // this call returns.
        run_sync_command(probe.make("fake_cmd", payload), *ctx, body, args...);
        // Synchronous: answered on this thread before the run returns.
        EXPECT_TRUE(probe.answer->answered());
        EXPECT_EQ(probe.answer->thread, std::this_thread::get_id());
        return probe.answer->wait();
    }

    template <class Body, class... Args>
    std::string async(CallProbe& probe, std::string_view payload, Body body, Args... args) {
        spawn_async_command(probe.make("fake_cmd", payload), rt, std::shared_ptr<const FakeContext>(ctx), body,
                            args...);
        // Has to come before the two checks below, since the thread and the count are only
        // meaningful once the answer has arrived.
        auto shown = probe.answer->wait();
        EXPECT_NE(probe.answer->thread, std::this_thread::get_id());
        EXPECT_EQ(probe.answer->count, 1);
        return shown;
    }
    template <class Body, class... Args>
    std::string async(std::string_view payload, Body body, Args... args) {
        // For tests that need only the answer; those that inspect channels afterwards pass their
        // own probe to the overload above.
        CallProbe probe;
        return async(probe, payload, body, args...);
    }
};

TEST_F(DispatchRun, SyncResultsAndErrors) {
    EXPECT_EQ(sync(R"({"a":2,"b":3})", add, arg::U64{"a"}, arg::U64{"b"}), "ok 5");
    EXPECT_EQ(sync(R"({})", do_nothing), "ok null");
    // A body without arguments does not look at the payload, so an array is accepted.
    EXPECT_EQ(sync(R"([1,2])", yes), "ok true");
    EXPECT_EQ(sync(R"({"why":"not now"})", refuse, arg::Text{"why"}), "err not now");
    // The body receives a"b with the escape resolved, and the answer escapes it again as JSON.
    EXPECT_EQ(sync(R"({"text":"a\"b"})", echo, arg::OptionalText{"text"}), R"(ok "a\"b")");
    EXPECT_EQ(sync(R"({})", echo, arg::OptionalText{"text"}), R"(ok "none")");
    EXPECT_EQ(sync(R"({})", explode), "err boom");
}

TEST_F(DispatchRun, FirstBadArgumentAnswersAndTheBodyNeverRuns) {
    // `a` is invalid and `b` is missing, yet only `a` is reported, because it is taken first.
    EXPECT_EQ(sync(R"({"a":-1})", add, arg::U64{"a"}, arg::U64{"b"}),
              "err invalid args `a` for command `fake_cmd`: invalid value: integer `-1`, expected u64");
    EXPECT_EQ(sync(R"({"a":1,"b":"2"})", add, arg::U64{"a"}, arg::U64{"b"}),
              "err invalid args `b` for command `fake_cmd`: invalid type: string \"2\", expected u64");
    EXPECT_EQ(ctx->runs, 0);

    // A channel after a bad argument is never opened.
    CallProbe probe;
    // 1.0 is refused although its value is whole: a number written with a fraction counts as
    // floating point.
    EXPECT_EQ(async(probe, R"({"channel":"__CHANNEL__:1","n":1.0})", send_then_end, arg::Channel{"channel"},
                    arg::U64{"n"}),
              "err invalid args `n` for command `fake_cmd`: invalid type: floating point `1.0`, expected u64");
    CallProbe second;
    EXPECT_EQ(async(second, R"({"n":1,"channel":"nope"})", send_then_end, arg::Channel{"channel"}, arg::U64{"n"}),
              "err invalid channel value `nope`, expected a string in the `__CHANNEL__:ID` format");
    EXPECT_EQ(ctx->runs, 0);
    EXPECT_EQ(second.channels->count(), 0u);
}

TEST_F(DispatchRun, AsyncResultsAndErrors) {
    EXPECT_EQ(async(R"({"items":["b","a"]})", list_back, arg::TextList{"items"}), R"(ok ["b","a"])");
    EXPECT_EQ(async(R"({"items":[]})", list_back, arg::TextList{"items"}), "ok []");
    EXPECT_EQ(async(R"({})", fail_async), "err entry with seq 4 not found");
    EXPECT_EQ(async(R"({})", nothing_async), "ok null");
    EXPECT_EQ(async(R"({})", explode_async), "err async boom");
}

TEST_F(DispatchRun, AsyncAnswersAfterItsLastChannelMessage) {
    CallProbe probe;
    EXPECT_EQ(async(probe, R"({"channel":"__CHANNEL__:+9","n":3})", send_then_end, arg::Channel{"channel"},
                    arg::U64{"n"}),
              "ok null");
    auto channel = probe.channels->channel(9);
    ASSERT_NE(channel, nullptr);
    // Read without another wait: async() returned as soon as the answer came, so all three
    // messages must have been sent before it.
    EXPECT_EQ(channel->messages(), (std::vector<std::string>{"0", "1", "2"}));
}

TEST_F(DispatchRun, AsyncFailsWithTheChannelsSendError) {
    CallProbe probe;
    // Opens channel 4 in advance so that it can be closed before the command runs. The reference
    // in the payload then leads to this closed channel, and the first send fails with the text
    // given to close().
    probe.channels->factory(probe.channels)(4);
    probe.channels->channel(4)->close("channel closed");
    EXPECT_EQ(async(probe, R"({"channel":"__CHANNEL__:4","n":2})", send_then_end, arg::Channel{"channel"},
                    arg::U64{"n"}),
              "err channel closed");
}

// The first response wins: the second is dropped, so it neither replaces the answer nor raises the
// count.
TEST(DispatchCallTest, RespondsOnlyOnce) {
    CallProbe probe;
    auto call = probe.make("x", "{}");
    call.respond(std::string("1"));
    call.respond(std::string("2"));
    EXPECT_EQ(probe.answer->wait(), "ok 1");
    EXPECT_EQ(probe.answer->count, 1);
}

}  // namespace
}  // namespace trawlex::startup
