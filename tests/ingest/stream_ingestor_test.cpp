#include "ingest/stream_ingestor.hpp"

#include "runtime/recording_channel.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace trawlex::ingest {
namespace {

// Keeps the stored bytes in memory; can be told to fail.
class MemorySessionWriter final : public SessionWriter {
public:
    base::Result<std::uint64_t> write_line(std::string_view line) override {
        if (fail) return base::make_error("disk full");
        const std::uint64_t at = content.size();
        content.append(line);
        content.push_back('\n');
        return at;
    }
    std::string content;
    bool fail = false;
};

struct Stream {
    base::Uuid id = base::Uuid::random_v4();
    std::shared_ptr<SeqCounter> counter = std::make_shared<SeqCounter>(0);
    storage::SharedIndex index;
    runtime::RecordingChannel channel;
    MemorySessionWriter writer;
    StreamIngestor ingestor{id, counter};

    base::Result<void> line(std::string_view text) { return ingestor.ingest_line(text, writer, index, channel); }
    std::uint64_t total() { return index.lock()->total_count(); }
    std::size_t count_messages(std::string_view kind) {
        std::size_t n = 0;
        for (const auto& m : channel.messages()) n += m.find(kind) != std::string::npos;
        return n;
    }
};

std::string json_line(int i) { return fmt::format(R"({{"level":"info","message":"m{}","n":{}}})", i, i); }

TEST(StreamIngestor, BlankLinesAreNeitherStoredNorIndexed) {
    Stream s;
    ASSERT_TRUE(s.line("   \t "));
    ASSERT_TRUE(s.ingestor.finish(s.index, s.channel));
    EXPECT_EQ(s.writer.content, "");
    EXPECT_EQ(s.total(), 0u);
    EXPECT_TRUE(s.channel.messages().empty());
}

TEST(StreamIngestor, StoresTheTrimmedLineAndIndexesItsBytes) {
    Stream s;
    ASSERT_TRUE(s.line("  hello  "));
    ASSERT_TRUE(s.ingestor.finish(s.index, s.channel));
    EXPECT_EQ(s.writer.content, "hello\n");
    const auto entries = s.index.lock()->get_window_entries(0, 10);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].start_offset, 0u);
    EXPECT_EQ(entries[0].end_offset, 6u);
}

TEST(StreamIngestor, DetectsOnTheFirstLineAndAnnouncesItOnce) {
    Stream s;
    ASSERT_TRUE(s.line(json_line(0)));
    ASSERT_TRUE(s.line(json_line(1)));
    EXPECT_EQ(s.count_messages(R"("type":"formatDetected")"), 1u);
    auto locked = s.index.lock();
    ASSERT_TRUE(locked->catalog().formats.contains(s.id));
    EXPECT_EQ(locked->catalog().formats.at(s.id)->file_type, formats::loader::FileType::json);
}

TEST(StreamIngestor, AppendsInBatchesOfAHundred) {
    Stream s;
    for (int i = 0; i < 99; ++i) ASSERT_TRUE(s.line(json_line(i)));
    EXPECT_EQ(s.ingestor.pending_count(), 99u);
    EXPECT_EQ(s.count_messages("totalCount"), 0u);
    EXPECT_EQ(s.total(), 0u);
    ASSERT_TRUE(s.line(json_line(99)));
    EXPECT_EQ(s.total(), 100u);
    EXPECT_EQ(s.count_messages("totalCount"), 1u);
    EXPECT_EQ(s.channel.messages().back(), R"({"type":"totalCount","total":100})");
}

TEST(StreamIngestor, FlushSendsOnlyWhenSomethingIsPending) {
    Stream s;
    ASSERT_TRUE(s.ingestor.flush(s.index, s.channel));
    EXPECT_TRUE(s.channel.messages().empty());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(s.line(json_line(i)));
    ASSERT_TRUE(s.ingestor.flush(s.index, s.channel));
    EXPECT_EQ(s.total(), 3u);
    EXPECT_EQ(s.count_messages("totalCount"), 1u);
}

std::vector<std::uint64_t> sent_counts(const runtime::RecordingChannel& channel) {
    std::vector<std::uint64_t> counts;
    static const std::string kTotal = R"("type":"totalCount","total":)";
    for (const auto& m : channel.messages()) {
        if (const auto at = m.find(kTotal); at != std::string::npos) counts.push_back(std::stoull(m.substr(at + kTotal.size())));
    }
    return counts;
}

// A fast stream appends often; the page hears of it at most once per interval, then at the tick.
TEST(StreamIngestor, CountsOfQuickAppendsWaitForTheIntervalAndTheFlushSendsTheLast) {
    Stream s;
    const auto start = std::chrono::steady_clock::now();
    constexpr int kBatches = 40;
    for (int b = 0; b < kBatches; ++b) {
        LineBatch batch;
        for (int i = 0; i < 150; ++i) batch.add(json_line(b * 150 + i));
        ASSERT_TRUE(s.ingestor.ingest_lines(batch, s.writer, s.index, s.channel));
        EXPECT_EQ(s.total(), static_cast<std::uint64_t>((b + 1) * 150));  // appended at once all the same
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    auto counts = sent_counts(s.channel);
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.front(), 150u);  // the first append is told at once
    EXPECT_LE(counts.size(), static_cast<std::size_t>(elapsed / StreamIngestor::kCountInterval) + 1);

    // Nothing pending, but a count not yet sent: the flush sends it, once.
    ASSERT_TRUE(s.ingestor.flush(s.index, s.channel));
    ASSERT_TRUE(s.ingestor.flush(s.index, s.channel));
    counts = sent_counts(s.channel);
    EXPECT_EQ(counts.back(), kBatches * 150u);
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_EQ(std::count(counts.begin(), counts.end(), kBatches * 150u), 1);
}

// What the batch form stores: each non-blank line trimmed, with its "\n", at its true offset.
TEST(StreamIngestor, BatchesStoreTrimmedRecordsAndSkipBlankOnes) {
    Stream s;
    LineBatch batch;
    for (const char* line : {"  one ", "", " \t", "two", "\xE3\x80\x80three\xE3\x80\x80"}) batch.add(line);
    ASSERT_TRUE(s.ingestor.ingest_lines(batch, s.writer, s.index, s.channel));
    ASSERT_TRUE(s.ingestor.finish(s.index, s.channel));
    EXPECT_EQ(s.writer.content, "one\ntwo\nthree\n");
    const auto entries = s.index.lock()->get_window_entries(0, 10);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].start_offset, 4u);
    EXPECT_EQ(entries[1].end_offset, 8u);
    EXPECT_EQ(entries[2].end_offset, 14u);
}

// A timestamped plain-text line may still gain continuation lines: the plain flush leaves it
// held back until the next entry or the end of the stream releases it.
TEST(StreamIngestor, HeldBackEntryWaitsForTheNextEntryOrTheEnd) {
    Stream s;
    ASSERT_TRUE(s.line("2024-01-01 10:00:00 first"));
    ASSERT_TRUE(s.ingestor.flush(s.index, s.channel));
    EXPECT_EQ(s.total(), 0u);
    ASSERT_TRUE(s.line("2024-01-01 10:00:01 second"));
    ASSERT_TRUE(s.ingestor.flush(s.index, s.channel));
    EXPECT_EQ(s.total(), 1u);
    ASSERT_TRUE(s.ingestor.finish(s.index, s.channel));
    EXPECT_EQ(s.total(), 2u);
}

constexpr const char* kJavaFirst = "2024-05-01 10:00:00.123 INFO [main] com.example.App - started";
constexpr const char* kJavaSecond = "2024-05-01 10:00:00.456 INFO [main] com.example.App - ready";
// A code frame of the second line's millisecond: it joins that entry while it is held back.
constexpr const char* kJavaFrame = "2024-05-01 10:00:00.456 INFO [main] com.example.App - 12 | int x = 1;";

// Lines come one by one (Docker) or in stored batches (pipe, command, standard input): the quiet
// time counts from the last line either way.
enum class Arrival { OneByOne, Batch };

class QuietStream : public ::testing::TestWithParam<Arrival> {
protected:
    base::Result<void> send(Stream& s, std::string_view text) {
        if (GetParam() == Arrival::OneByOne) return s.line(text);
        LineBatch batch;
        batch.add(text);
        return s.ingestor.ingest_lines(batch, s.writer, s.index, s.channel);
    }
};

// The task asks for ticks only while the ingestor wants one: until the quiet time has released
// the held-back entry, then no more.
TEST_P(QuietStream, HeldBackEntryIsShownOnceNoLineCameForTheQuietTime) {
    using namespace std::chrono_literals;
    Stream s;
    ASSERT_TRUE(send(s, "   "));
    EXPECT_FALSE(s.ingestor.wants_tick());
    ASSERT_TRUE(send(s, kJavaFirst));
    const auto before_last = std::chrono::steady_clock::now();
    ASSERT_TRUE(send(s, kJavaSecond));
    EXPECT_TRUE(s.ingestor.wants_tick());
    ASSERT_TRUE(s.ingestor.flush_on_tick(s.index, s.channel, before_last + StreamIngestor::kQuietTime - 1ms));
    EXPECT_EQ(s.total(), 1u);
    EXPECT_TRUE(s.ingestor.wants_tick());

    const auto quiet_since_last = std::chrono::steady_clock::now() + StreamIngestor::kQuietTime;
    ASSERT_TRUE(s.ingestor.flush_on_tick(s.index, s.channel, quiet_since_last));
    EXPECT_EQ(s.total(), 2u);
    EXPECT_EQ(s.channel.messages().back(), R"({"type":"totalCount","total":2})");
    EXPECT_FALSE(s.ingestor.wants_tick());

    // What would have joined the shown entry starts its own.
    const std::uint64_t frame_at = s.writer.content.size();
    ASSERT_TRUE(send(s, kJavaFrame));
    ASSERT_TRUE(s.ingestor.finish(s.index, s.channel));
    const auto entries = s.index.lock()->get_window_entries(0, 10);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].end_offset, frame_at);
    EXPECT_EQ(entries[2].start_offset, frame_at);
}

TEST_P(QuietStream, LineWithinTheQuietTimeStillJoinsTheHeldBackEntry) {
    using namespace std::chrono_literals;
    Stream s;
    ASSERT_TRUE(send(s, kJavaFirst));
    const auto before_last = std::chrono::steady_clock::now();
    ASSERT_TRUE(send(s, kJavaSecond));
    ASSERT_TRUE(s.ingestor.flush_on_tick(s.index, s.channel, before_last + StreamIngestor::kQuietTime - 1ms));
    ASSERT_TRUE(send(s, kJavaFrame));
    ASSERT_TRUE(s.ingestor.finish(s.index, s.channel));
    const auto entries = s.index.lock()->get_window_entries(0, 10);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].end_offset, s.writer.content.size());
}

// Trace frames that come once the quiet time has shown their entry cannot join it: they are an
// entry of their own, right after it, which the frames after them still join.
TEST_P(QuietStream, FramesAfterTheQuietTimeAreAnEntryOfTheirOwn) {
    Stream s;
    ASSERT_TRUE(send(s, kJavaFirst));
    ASSERT_TRUE(s.ingestor.flush_on_tick(s.index, s.channel, std::chrono::steady_clock::now() + StreamIngestor::kQuietTime));
    ASSERT_EQ(s.total(), 1u);
    const std::uint64_t frames_at = s.writer.content.size();
    ASSERT_TRUE(send(s, "\tat com.example.App.run(App.java:12)"));
    ASSERT_TRUE(send(s, "\tat com.example.Main.main(Main.java:3)"));
    ASSERT_TRUE(s.ingestor.finish(s.index, s.channel));
    EXPECT_EQ(s.channel.messages().back(), R"({"type":"totalCount","total":2})");
    const auto entries = s.index.lock()->get_window_entries(0, 10);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].start_offset, frames_at);
    EXPECT_EQ(entries[1].end_offset, s.writer.content.size());
    EXPECT_EQ(entries[1].timestamp_ms, entries[0].timestamp_ms);
    EXPECT_EQ(entries[1].level, types::LogLevel::Unknown);
}

// A JSON line written in two parts, neither of them JSON: both are kept, as one entry when the
// rest comes within the quiet time, as two when the quiet time handed out the first part.
TEST_P(QuietStream, LineWrittenInPartsIsKept) {
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "rest after the quiet time" : "rest within the quiet time");
        Stream s;
        ASSERT_TRUE(send(s, json_line(0)));
        const std::uint64_t part_at = s.writer.content.size();
        ASSERT_TRUE(send(s, R"({"level":"info","msg":"split)"));
        if (quiet) {
            ASSERT_TRUE(s.ingestor.flush_on_tick(s.index, s.channel,
                                                 std::chrono::steady_clock::now() + StreamIngestor::kQuietTime));
        }
        const std::uint64_t rest_at = s.writer.content.size();
        ASSERT_TRUE(send(s, R"(ing"})"));
        ASSERT_TRUE(s.ingestor.finish(s.index, s.channel));
        const auto entries = s.index.lock()->get_window_entries(0, 10);
        ASSERT_EQ(entries.size(), quiet ? 3u : 2u);
        EXPECT_EQ(entries[1].start_offset, part_at);
        EXPECT_EQ(entries[1].end_offset, quiet ? rest_at : s.writer.content.size());
        EXPECT_EQ(entries.back().end_offset, s.writer.content.size());
        for (std::size_t i = 1; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].level, types::LogLevel::Unknown);
            EXPECT_EQ(entries[i].timestamp_ms, entries[0].timestamp_ms);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Both, QuietStream, ::testing::Values(Arrival::OneByOne, Arrival::Batch));

TEST(StreamIngestor, FailedSessionWriteIndexesNothing) {
    Stream s;
    s.writer.fail = true;
    auto r = s.line(json_line(0));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "disk full");
    ASSERT_TRUE(s.ingestor.finish(s.index, s.channel));
    EXPECT_EQ(s.total(), 0u);
    EXPECT_EQ(s.ingestor.pending_count(), 0u);
}

TEST(StreamIngestor, ClosedChannelFailsTheFlushButKeepsTheEntries) {
    Stream s;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(s.line(json_line(i)));
    s.channel.close("channel gone");
    auto r = s.ingestor.flush(s.index, s.channel);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "channel gone");
    EXPECT_EQ(s.total(), 3u);
}

TEST(StreamIngestor, FlushAfterTheSourceWasRemovedAddsNothing) {
    Stream s;
    ASSERT_TRUE(s.line(json_line(0)));
    s.index.lock()->remove_source(s.id);
    ASSERT_TRUE(s.ingestor.finish(s.index, s.channel));
    auto locked = s.index.lock();
    EXPECT_EQ(locked->total_count(), 0u);
    EXPECT_FALSE(locked->catalog().formats.contains(s.id));
}

}  // namespace
}  // namespace trawlex::ingest
