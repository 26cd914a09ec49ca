/*
 * Drives run_streamed_source with a scripted input that hands out its lines and then ends, fails
 * or blocks. The tests follow each line to the session file first and to the index on a later
 * flush, then check the channel and the log. End of input, a read error and a stop all finish the
 * task successfully after a last flush, while a session file that cannot be created makes it fail.
 */
#include "sources/streamed/streamed_loop.hpp"

#include "runtime/recording_channel.hpp"
#include "runtime/runtime.hpp"
#include "sources/stream_kind_support.hpp"
#include "sources/streamed_test_support.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace trawlex::sources {
namespace {

using testing::ScriptedInput;
using After = ScriptedInput::After;

using testing::read_file;

// The input is released before the base joins the runtime's pool.
struct Fixture : testing::StreamKindFixture {
    // The braces take the error text: "input broke" turns the second template into the log line
    // "Failed to read stdin: input broke".
    StreamedTexts texts{"Failed to ingest stdin line: {}", "Failed to read stdin: {}"};
    std::shared_ptr<ScriptedInput> input;

    // Matters most when an assertion leaves a test early: a reader still waiting in a
    // BlockUntilReleased script would keep the join from finishing. `input` is null if run() was
    // never called.
    ~Fixture() {
        if (input) input->release();
    }

    std::future<base::Result<void>> run(std::vector<std::string> lines, After after, StopReceiver stop) {
        input = std::make_shared<ScriptedInput>(std::move(lines), after);
        // The script is shared between the fixture and the reader. The interrupt is ignored, so a
        // stop cannot wake a blocked read here; only release() can.
        auto make_reader = [input = input](std::shared_ptr<InputInterrupt>)
            -> base::Result<std::unique_ptr<StreamedLineReader>> {
            return std::unique_ptr<StreamedLineReader>(std::make_unique<testing::ScriptedReader>(input));
        };
        return testing::start(rt, run_streamed_source(paths, task, texts, std::move(stop), make_reader, rt.pool()));
    }

    bool sent_total_count() const { return count_messages("totalCount") > 0; }
};

using testing::finished_ok;

TEST(StreamedLoop, InputEndStoresIndexesAndRecordsTheSessionFile) {
    Fixture f;
    // `stop_sender` has to stay in scope although it is not used, since dropping it would stop the
    // task.
    auto [stop_sender, stop] = make_stop_signal();
    const std::vector<std::string> lines = {R"({"level":"info","message":"a"})", R"({"level":"warn","message":"b"})",
                                            R"({"level":"error","message":"c"})"};
    auto done = f.run(lines, After::End, std::move(stop));
    ASSERT_TRUE(finished_ok(done));

    EXPECT_EQ(read_file(f.session_file()), lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n");
    // Copies the map, so the index lock is held for this statement only and total() can take it
    // again below.
    const auto paths = f.task.index->lock()->catalog().paths;
    ASSERT_EQ(paths.count(f.task.source_id), 1u);
    EXPECT_EQ(paths.at(f.task.source_id), f.session_file().string());
    EXPECT_EQ(f.total(), 3u);
    EXPECT_TRUE(f.sent_total_count());
}

TEST(StreamedLoop, InputErrorIsLoggedAndStillFlushesTheLastEntry) {
    // Declared before the fixture so that it captures the whole run and outlives the runtime's
    // threads.
    trawlex::testing::LogCapture log({"sources"});
    Fixture f;
    auto [stop_sender, stop] = make_stop_signal();
    auto done = f.run({"2024-01-01 10:00:00 only"}, After::Fail, std::move(stop));
    // The task still reports success: a broken input is logged, not returned as the task's error.
    ASSERT_TRUE(finished_ok(done));
    EXPECT_EQ(f.total(), 1u);
    const auto texts = log.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Failed to read stdin: input broke"), texts.end());
}

// Sending and dropping the sender both stop an idle task; its last flush releases the
// plain-text entry that was held back for continuation lines.
enum class StopBy { Send, Drop };

class StreamedStop : public ::testing::TestWithParam<StopBy> {};

TEST_P(StreamedStop, StopWhileIdleEndsWithTheLastFlush) {
    Fixture f;
    auto [stop_sender, stop] = make_stop_signal();
    auto sender = std::make_optional(std::move(stop_sender));
    auto done = f.run({"2024-01-01 10:00:00 held back"}, After::BlockUntilReleased, std::move(stop));

    // Text in the file proves that the loop has handled the line, so the stop below cannot
    // overtake it.
    ASSERT_TRUE(testing::eventually([&] { return !read_file(f.session_file()).empty(); }));
    // Ticks flush, but the only entry waits a quiet second for a line that could continue it.
    EXPECT_EQ(f.total(), 0u);
    // A zero wait only polls: the task must still be running before the stop.
    EXPECT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    if (GetParam() == StopBy::Send) {
        sender->send();
    } else {
        sender.reset();
    }
    // The script has not been released yet, so the task has to finish while its reader may still
    // be blocked.
    ASSERT_TRUE(finished_ok(done));
    EXPECT_EQ(f.total(), 1u);
    EXPECT_TRUE(f.sent_total_count());
}

INSTANTIATE_TEST_SUITE_P(Both, StreamedStop, ::testing::Values(StopBy::Send, StopBy::Drop));

TEST(StreamedLoop, SessionFileFailureEndsTheTaskWithoutARegistration) {
    Fixture f;
    // A regular file where the data directory should be: the session directory cannot be made.
    std::filesystem::create_directories(f.paths.data_home.parent_path());
    std::ofstream(f.paths.data_home) << "x";
    auto [stop_sender, stop] = make_stop_signal();
    auto done = f.run({"line"}, After::End, std::move(stop));
    // Waits separately instead of using finished_ok(), whose false could also mean a timeout; here
    // the task must complete and return an error.
    ASSERT_EQ(done.wait_until(testing::deadline()), std::future_status::ready);
    EXPECT_FALSE(done.get().ok());
    EXPECT_EQ(f.task.index->lock()->catalog().paths.count(f.task.source_id), 0u);
    EXPECT_EQ(f.total(), 0u);
}

}  // namespace
}  // namespace trawlex::sources
