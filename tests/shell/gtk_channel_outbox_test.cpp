#include "shell/gtk_channel_outbox.hpp"

#include "base/json_reader.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <thread>

namespace trawlex::shell {
namespace {

using std::chrono::milliseconds;

// A main loop by hand: scheduled tasks wait until run_all, whatever their delay, which is
// recorded; the outbox's clock is `now`, moved by the test.
struct FakeLoop {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    std::vector<milliseconds> delays;
    std::vector<std::string> batches;
    std::atomic<ChannelOutbox::Clock::rep> now_ms{1000};

    std::shared_ptr<ChannelOutbox> outbox() {
        return std::make_shared<ChannelOutbox>(
            [this](milliseconds delay, std::function<void()> t) {
                std::lock_guard lock(mutex);
                delays.push_back(delay);
                tasks.push_back(std::move(t));
            },
            [this](std::string batch) { batches.push_back(std::move(batch)); },
            [this] { return ChannelOutbox::Clock::time_point(milliseconds(now_ms.load())); }, milliseconds(16));
    }
    void advance(milliseconds by) { now_ms += by.count(); }
    std::size_t pending() {
        std::lock_guard lock(mutex);
        return tasks.size();
    }
    void run_all() {
        for (;;) {
            std::function<void()> t;
            {
                std::lock_guard lock(mutex);
                if (tasks.empty()) return;
                t = std::move(tasks.front());
                tasks.pop_front();
            }
            t();
        }
    }
};

// A reloaded page numbers its channels from 1 again: the old page's streams must not reach them,
// and their senders must not fail (a source keeps indexing for the page that comes next).
TEST(ChannelOutboxTest, ANewDocumentDropsWhatTheOldOnesChannelsSend) {
    FakeLoop loop;
    auto box = loop.outbox();
    PageChannel old_page(box, 1);
    ASSERT_TRUE(old_page.send("\"queued before the reload\"").ok());
    box->new_document();
    PageChannel new_page(box, 1);
    EXPECT_TRUE(old_page.send("\"after the reload\"").ok());
    ASSERT_TRUE(new_page.send("\"mine\"").ok());
    loop.run_all();
    ASSERT_EQ(loop.batches.size(), 1u);
    EXPECT_EQ(loop.batches[0], R"([[1,"mine"]])");
}

TEST(ChannelOutboxTest, MessagesQueuedInOneTurnGoInOneBatchInOrder) {
    FakeLoop loop;
    auto box = loop.outbox();
    PageChannel a(box, 1);
    PageChannel b(box, 2);
    ASSERT_TRUE(a.send("{\"i\":0}").ok());
    ASSERT_TRUE(b.send("\"x\"").ok());
    ASSERT_TRUE(a.send("null").ok());
    EXPECT_EQ(loop.pending(), 1u);  // one flush per turn, however many messages
    loop.run_all();
    ASSERT_EQ(loop.batches.size(), 1u);
    EXPECT_EQ(loop.batches[0], R"([[1,{"i":0}],[2,"x"],[1,null]])");
    EXPECT_TRUE(base::parse_json(loop.batches[0]).ok());

    ASSERT_TRUE(a.send("1").ok());  // a new turn schedules again
    EXPECT_EQ(loop.pending(), 1u);
    loop.run_all();
    ASSERT_EQ(loop.batches.size(), 2u);
    EXPECT_EQ(loop.batches[1], "[[1,1]]");
}

TEST(ChannelOutboxTest, EachSendersOrderIsKeptAcrossThreadsAndTurns) {
    FakeLoop loop;
    auto box = loop.outbox();
    constexpr int kPerThread = 2000;
    std::vector<std::thread> senders;
    for (std::uint32_t id = 1; id <= 4; ++id)
        senders.emplace_back([box, id] {
            PageChannel channel(box, id);
            for (int i = 0; i < kPerThread; ++i) (void)channel.send(std::to_string(i));
        });
    // Flushing while the senders run splits their messages over many batches.
    std::atomic<bool> done = false;
    std::thread flusher([&] {
        while (!done) loop.run_all();
    });
    for (auto& t : senders) t.join();
    done = true;
    flusher.join();
    loop.run_all();

    std::map<std::uint64_t, std::uint64_t> next;
    std::size_t total = 0;
    for (const auto& batch : loop.batches) {
        auto parsed = base::parse_json(batch);
        ASSERT_TRUE(parsed.ok()) << batch;
        for (const auto& pair : parsed->as_array()) {
            std::uint64_t id = pair.as_array()[0].as_uint();
            EXPECT_EQ(pair.as_array()[1].as_uint(), next[id]++) << "channel " << id;
            ++total;
        }
    }
    EXPECT_EQ(total, 4u * kPerThread);
}

// Sources that each send on their own tick must not make a script call per message: a flush
// comes an interval after the one before, and a message after a quiet spell goes at once.
TEST(ChannelOutboxTest, FlushesAreAnIntervalApartAndAQuietSpellsFirstMessageGoesAtOnce) {
    FakeLoop loop;
    auto box = loop.outbox();
    PageChannel a(box, 1);
    PageChannel b(box, 2);
    ASSERT_TRUE(a.send("1").ok());
    loop.run_all();
    loop.advance(milliseconds(5));
    ASSERT_TRUE(b.send("2").ok());
    loop.advance(milliseconds(4));
    ASSERT_TRUE(a.send("3").ok());  // joins the pending flush
    loop.run_all();
    loop.advance(milliseconds(100));
    ASSERT_TRUE(b.send("4").ok());
    loop.run_all();
    EXPECT_EQ(loop.delays, (std::vector<milliseconds>{milliseconds(0), milliseconds(11), milliseconds(0)}));
    EXPECT_EQ(loop.batches, (std::vector<std::string>{"[[1,1]]", "[[2,2],[1,3]]", "[[2,4]]"}));
}

// The window flushes before it answers a call: what was sent before the answer is delivered at
// once, and the flush still scheduled finds nothing.
TEST(ChannelOutboxTest, AFlushOutOfTurnDeliversWhatIsQueuedOnce) {
    FakeLoop loop;
    auto box = loop.outbox();
    PageChannel a(box, 1);
    ASSERT_TRUE(a.send("1").ok());
    loop.run_all();
    loop.advance(milliseconds(2));
    ASSERT_TRUE(a.send("2").ok());
    box->flush();
    EXPECT_EQ(loop.batches, (std::vector<std::string>{"[[1,1]]", "[[1,2]]"}));
    loop.advance(milliseconds(3));
    ASSERT_TRUE(a.send("3").ok());  // the scheduled flush takes it
    loop.run_all();
    EXPECT_EQ(loop.batches, (std::vector<std::string>{"[[1,1]]", "[[1,2]]", "[[1,3]]"}));
    EXPECT_EQ(loop.delays.size(), 2u);
}

// A flush waiting out its interval when the page reloads or the window closes delivers nothing
// of what was queued before.
TEST(ChannelOutboxTest, AWaitingFlushDeliversNothingQueuedBeforeAReloadOrClose) {
    for (const bool reload : {true, false}) {
        SCOPED_TRACE(reload ? "reload" : "close");
        FakeLoop loop;
        auto box = loop.outbox();
        PageChannel old_page(box, 1);
        ASSERT_TRUE(old_page.send("0").ok());
        loop.run_all();
        loop.advance(milliseconds(1));
        ASSERT_TRUE(old_page.send("\"queued\"").ok());
        ASSERT_EQ(loop.delays.back(), milliseconds(15));
        if (reload) {
            box->new_document();
            PageChannel new_page(box, 1);
            ASSERT_TRUE(new_page.send("\"mine\"").ok());
        } else {
            box->close();
        }
        loop.run_all();
        EXPECT_EQ(loop.batches, reload ? (std::vector<std::string>{"[[1,0]]", R"([[1,"mine"]])"})
                                       : (std::vector<std::string>{"[[1,0]]"}));
    }
}

TEST(ChannelOutboxTest, AfterCloseNothingIsDeliveredAndSendsFail) {
    FakeLoop loop;
    auto box = loop.outbox();
    PageChannel channel(box, 3);
    ASSERT_TRUE(channel.send("1").ok());
    box->close();
    loop.run_all();
    EXPECT_TRUE(loop.batches.empty());
    EXPECT_FALSE(channel.send("2").ok());
}

}  // namespace
}  // namespace trawlex::shell
