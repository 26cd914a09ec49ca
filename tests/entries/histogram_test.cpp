/*
 * Fills a small index with timed entries and checks how a histogram query cuts the view's time
 * range into buckets, then checks a bucket's JSON form in both directions. The fixture's helpers
 * work on one shared index: a test pushes entries, may set a filter or switch the tab on that same
 * index, and then asks the service for buckets. The range runs from the earliest to the latest
 * entry in view, so entries and filters must be in place before the query. The JSON tests need no
 * index and use the bucket type alone.
 */
#include "entries/histogram_bucket.hpp"
#include "entries/query_service.hpp"

#include "base/json_reader.hpp"
#include "types/records_json.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace trawlex::entries {
namespace {

using types::LogLevel;

class HistogramTest : public ::testing::Test {
protected:
    // Sequence numbers count up in push order whatever the timestamp, so a test may push times out
    // of order. All entries belong to one source.
    void push(std::int64_t ts, LogLevel level = LogLevel::Info) {
        types::IndexEntry e;
        e.source_id.bytes[0] = 1;
        e.seq = next_seq_++;
        e.timestamp_ms = ts;
        e.level = level;
        shared->lock()->push(e);
    }
    // A failed query is recorded as a test failure and gives an empty list, so callers check the
    // size before they index into the result.
    std::vector<HistogramBucket> histogram(std::uint64_t n) {
        auto r = service.histogram(n);
        EXPECT_TRUE(r.ok()) << r.error().message;
        return r.ok() ? *r : std::vector<HistogramBucket>{};
    }

    // Must stay above the service: members are initialised in declaration order, and the service
    // is built from this pointer.
    storage::SharedIndexPtr shared = std::make_shared<storage::SharedIndex>();
    QueryService service{shared};

private:
    std::uint64_t next_seq_ = 0;
};

std::vector<std::int64_t> starts(const std::vector<HistogramBucket>& buckets) {
    std::vector<std::int64_t> out;
    for (const auto& b : buckets) out.push_back(b.timestamp_ms);
    return out;
}

std::uint64_t total(const HistogramBucket& b) {
    // The first count is widened so that the whole sum is done in 64 bits; seven 32-bit counts
    // could wrap otherwise.
    return std::uint64_t{b.trace} + b.debug + b.info + b.warn + b.error + b.fatal + b.unknown;
}

TEST_F(HistogramTest, NoBucketsOrNoEntriesGiveAnEmptyList) {
    EXPECT_TRUE(histogram(50).empty());
    push(5);
    EXPECT_TRUE(histogram(0).empty());
    // The entry at 5 is still in the index, but a tab that does not exist shows nothing, so the
    // view is empty.
    shared->lock()->switch_tab("never-created");
    EXPECT_TRUE(histogram(50).empty());
}

// With a time span of zero the bucket width is still one millisecond: bucket i starts at t + i,
// and the first one holds all four entries.
TEST_F(HistogramTest, AllAtOneMillisecond) {
    const std::int64_t t = 1'700'000'000'000;
    for (int i = 0; i < 4; ++i) push(t);
    const auto buckets = histogram(50);
    ASSERT_EQ(buckets.size(), 50u);
    EXPECT_EQ(buckets[0].info, 4u);
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        EXPECT_EQ(buckets[i].timestamp_ms, t + static_cast<std::int64_t>(i));
        if (i > 0) {
            EXPECT_EQ(total(buckets[i]), 0u) << i;
        }
    }
}

// The span of 10 over three buckets gives a width of 3. The entry at 1010 would land at index 10 /
// 3 = 3, one past the end, and is counted in bucket 2.
TEST_F(HistogramTest, RemainderFallsIntoTheLastBucket) {
    push(1000, LogLevel::Warn);
    push(1010, LogLevel::Error);
    const auto buckets = histogram(3);
    EXPECT_EQ(starts(buckets), (std::vector<std::int64_t>{1000, 1003, 1006}));
    EXPECT_EQ(buckets[0].warn, 1u);
    EXPECT_EQ(total(buckets[1]), 0u);
    EXPECT_EQ(buckets[2].error, 1u);
    EXPECT_EQ(total(buckets[2]), 1u);
}

TEST_F(HistogramTest, OneBucketHoldsEveryLevel) {
    const LogLevel levels[] = {LogLevel::Trace, LogLevel::Debug, LogLevel::Info,   LogLevel::Warn,
                               LogLevel::Error, LogLevel::Fatal, LogLevel::Unknown, LogLevel::Unknown};
    std::int64_t ts = -500;
    // The step is added before the push, so the first entry is at -500 + 97 = -403, which is also
    // the start of the single bucket.
    for (LogLevel l : levels) push(ts += 97, l);
    const auto buckets = histogram(1);
    ASSERT_EQ(buckets.size(), 1u);
    EXPECT_EQ(buckets[0], (HistogramBucket{-403, 1, 1, 1, 1, 1, 1, 2}));
}

TEST_F(HistogramTest, LevelFilterMovesTheBoundaries) {
    push(0, LogLevel::Debug);
    push(100, LogLevel::Info);
    push(110, LogLevel::Info);
    push(1000, LogLevel::Debug);
    // Only the entries at 100 and 110 pass, so the range is 100 to 110 and the width 10 / 5 = 2.
    // The debug entries at 0 and 1000 must neither be counted nor stretch the range.
    shared->lock()->set_filter({LogLevel::Info}, {});
    const auto buckets = histogram(5);
    EXPECT_EQ(starts(buckets), (std::vector<std::int64_t>{100, 102, 104, 106, 108}));
    EXPECT_EQ(buckets[0].info, 1u);
    EXPECT_EQ(buckets[4].info, 1u);
    std::uint64_t sum = 0;
    for (const auto& b : buckets) {
        EXPECT_EQ(b.debug, 0u);
        sum += total(b);
    }
    EXPECT_EQ(sum, 2u);
}

TEST_F(HistogramTest, CountsSumToTheViewLength) {
    // The multiplication scatters the times: entry 12 is at 95028 and entry 13 at 2944. The counts
    // must add up even when push order is not time order.
    for (int i = 0; i < 10'000; ++i) push((i * 7919) % 100'003, static_cast<LogLevel>(i % 7));
    for (std::uint64_t n : {1, 7, 80, 10'000}) {
        const auto buckets = histogram(n);
        ASSERT_EQ(buckets.size(), n);
        const std::uint64_t sum = std::accumulate(buckets.begin(), buckets.end(), std::uint64_t{0},
                                                  [](std::uint64_t acc, const HistogramBucket& b) { return acc + total(b); });
        EXPECT_EQ(sum, 10'000u) << n;
    }
}

// The distance between these two times is 2^64 - 1, too large for a signed 64-bit integer. The
// starts must still rise from bucket to bucket and the last entry must stay in the last bucket.
TEST_F(HistogramTest, ExtremeTimestampsDoNotOverflow) {
    push(std::numeric_limits<std::int64_t>::min(), LogLevel::Trace);
    push(std::numeric_limits<std::int64_t>::max(), LogLevel::Fatal);
    const auto buckets = histogram(4);
    ASSERT_EQ(buckets.size(), 4u);
    EXPECT_EQ(buckets[0].timestamp_ms, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(buckets[0].trace, 1u);
    EXPECT_EQ(buckets[3].fatal, 1u);
    EXPECT_LT(buckets[2].timestamp_ms, buckets[3].timestamp_ms);
}

TEST_F(HistogramTest, BucketCountIsCapped) {
    push(1);
    // The limit itself is accepted, and a single entry still gives the full number of buckets.
    EXPECT_EQ(histogram(10'000).size(), 10'000u);
    for (std::uint64_t n : {std::uint64_t{10'001}, std::numeric_limits<std::uint64_t>::max()}) {
        auto r = service.histogram(n);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, "bucket count must be at most 10000");
    }
}

TEST(HistogramBucketJson, WritesTheEightKeysInOrder) {
    // The last count is the largest 32-bit unsigned value, which must be written without a sign or
    // loss.
    const HistogramBucket b{-5, 1, 2, 3, 4, 5, 6, 4294967295u};
    EXPECT_EQ(types::to_json(b), R"({"timestampMs":-5,"trace":1,"debug":2,"info":3,"warn":4,"error":5,"fatal":6,)"
                                 R"("unknown":4294967295})");
    EXPECT_EQ(types::to_json(std::vector<HistogramBucket>{b, b}), "[" + types::to_json(b) + "," + types::to_json(b) + "]");
}

TEST(HistogramBucketJson, Reads) {
    const HistogramBucket expected{1700000000000, 1, 2, 3, 4, 5, 6, 7};
    // Three forms give the same bucket: keys in written order, keys reversed with an unknown one
    // that is skipped, and an array whose values are taken by position.
    const char* accepted[] = {
        R"({"timestampMs":1700000000000,"trace":1,"debug":2,"info":3,"warn":4,"error":5,"fatal":6,"unknown":7})",
        R"({"unknown":7,"fatal":6,"error":5,"warn":4,"info":3,"debug":2,"trace":1,"timestampMs":1700000000000,"x":[]})",
        R"([1700000000000,1,2,3,4,5,6,7])",
    };
    for (const char* text : accepted) {
        auto json = base::parse_json(text);
        ASSERT_TRUE(json.ok());
        auto b = read_histogram_bucket(*json);
        ASSERT_TRUE(b.ok()) << text << ": " << b.error().message;
        EXPECT_EQ(*b, expected) << text;
    }
}

TEST(HistogramBucketJson, ReadErrors) {
    struct Case {
        const char* text;
        const char* error;
    };
    // When several keys are absent, the first in field order is named. A repeated key is an error
    // even if its value is the same, and arrays that are too short or too long have different
    // messages.
    const Case cases[] = {
        {R"({"timestampMs":1,"trace":1,"debug":2,"info":3,"warn":4,"error":5,"fatal":6})", "missing field `unknown`"},
        {R"({"trace":1})", "missing field `timestampMs`"},
        {R"({"timestampMs":1,"trace":1,"trace":1,"debug":2,"info":3,"warn":4,"error":5,"fatal":6,"unknown":7})",
         "duplicate field `trace`"},
        {R"([1,2,3,4,5,6,7])", "invalid length 7, expected struct HistogramBucket with 8 elements"},
        {R"([1,2,3,4,5,6,7,8,9])", "invalid length 9, expected fewer elements in array"},
        {R"("bucket")", "invalid type: string \"bucket\", expected struct HistogramBucket"},
        {R"([1,2,3,4,5,6,7,4294967296])", "invalid value: integer `4294967296`, expected u32"},
        {R"([1,-2,3,4,5,6,7,8])", "invalid value: integer `-2`, expected u32"},
        {R"([1,2.5,3,4,5,6,7,8])", "invalid type: floating point `2.5`, expected u32"},
        {R"(["1",2,3,4,5,6,7,8])", "invalid type: string \"1\", expected i64"},
    };
    for (const auto& c : cases) {
        auto json = base::parse_json(c.text);
        // Each text is valid JSON, so the error checked below comes from reading the bucket and
        // not from parsing.
        ASSERT_TRUE(json.ok()) << c.text;
        auto b = read_histogram_bucket(*json);
        ASSERT_FALSE(b.ok()) << c.text;
        EXPECT_EQ(b.error().message, c.error) << c.text;
    }
}

}  // namespace
}  // namespace trawlex::entries
