/*
 * Drives the view commands against five index entries from two sources and checks the counts they
 * answer. Filters act on the active tab's view, and switching, creating or destroying a view
 * changes what later commands count, so the order of calls within a test matters. The histogram is
 * built from that same filtered view.
 */
#include "commands/query_view_commands.hpp"

#include "source_context_fixture.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace trawlex::commands::query {
namespace {

using types::LogLevel;

const base::Uuid kA = base::Uuid::parse("aaaaaaaa-0000-4000-8000-000000000001").value();
const base::Uuid kB = base::Uuid::parse("bbbbbbbb-0000-4000-8000-000000000002").value();

// Source A: Info@10, Warn@20, Error@30; source B: Info@20, Unknown@40.
struct ViewFixture : testing::ContextFixture {
    // The entries go straight into the index with no text behind them, which is enough because
    // these tests look only at source, time and level.
    ViewFixture() {
        push(kA, 10, LogLevel::Info);
        push(kA, 20, LogLevel::Warn);
        push(kA, 30, LogLevel::Error);
        push(kB, 20, LogLevel::Info);
        push(kB, 40, LogLevel::Unknown);
    }
    std::uint64_t total() { return run(get_total_count(ctx)); }
};

TEST(ViewCommands, SetViewFilterCounts) {
    struct Case {
        std::vector<std::string> levels;
        std::vector<std::string> ids;
        std::uint64_t count;
    };
    // A level name that is not recognised stands for Unknown instead of being dropped: {"Info",
    // "warn"} counts Info@10, Info@20 and Unknown@40, while {"Info"} with source B counts Info@20
    // alone. The all-zero id does parse, so it filters down to a source with no entries, unlike
    // the junk ids.
    const Case cases[] = {
        {{}, {}, 5},
        {{"info"}, {}, 1},                  // lower case names no level: Unknown only
        {{"Info", "warn"}, {}, 3},          // Info and Unknown
        {{}, {"00000000-0000-0000-0000-000000000000"}, 0},
        {{}, {"junk", "also junk"}, 5},     // no id parsed: every source
        {{}, {"AAAAAAAA-0000-4000-8000-000000000001"}, 3},
        {{"Info"}, {"bbbbbbbb-0000-4000-8000-000000000002"}, 1},
    };
    // One fixture serves all the cases, so each call has to replace the filter before it: the
    // count is back at 5 right after the case that gives 0.
    ViewFixture f;
    for (const auto& c : cases) {
        EXPECT_EQ(f.run(set_view_filter(c.levels, c.ids, f.ctx)), c.count) << ::testing::PrintToString(c.levels);
        EXPECT_EQ(f.total(), c.count);
    }
}

TEST(ViewCommands, SetTimeFilterBoundsAreInclusive) {
    struct Case {
        std::optional<std::int64_t> start, end;
        std::uint64_t count;
    };
    // Two entries share the time 20, one in each source, so the range 20 to 20 counts 2. A missing
    // bound leaves that side open.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 5}, {20, 20, 2}, {25, std::nullopt, 2},
        {std::nullopt, 15, 1},           {41, 50, 0}, {-100, 10, 1},
    };
    ViewFixture f;
    for (const auto& c : cases) {
        EXPECT_EQ(f.run(set_time_filter(c.start, c.end, f.ctx)), c.count);
    }
    // The time range and the level filter are kept apart.
    f.run(set_time_filter(20, 40, f.ctx));
    // Info@10 matches the level but lies before 20, so a count of 1 shows that the time range
    // outlived the new level filter.
    EXPECT_EQ(f.run(set_view_filter({"Info"}, {}, f.ctx)), 1u);
}

TEST(ViewCommands, TabsWithoutAViewCountZero) {
    ViewFixture f;
    // The switch succeeds although t2 has no view yet; until one is created, the commands answer 0
    // and do not fail.
    EXPECT_EQ(f.run(switch_tab("t2", f.ctx)), 0u);
    EXPECT_EQ(f.total(), 0u);
    EXPECT_EQ(f.run(set_view_filter({"Info"}, {}, f.ctx)), 0u);
    EXPECT_EQ(f.run(set_time_filter(0, 100, f.ctx)), 0u);

    // Creating the active tab's view shows everything, with none of the earlier filters.
    f.run(create_tab_view("t2", f.ctx));
    EXPECT_EQ(f.total(), 5u);
    EXPECT_EQ(f.run(set_view_filter({"Error"}, {}, f.ctx)), 1u);
    f.run(create_tab_view("t2", f.ctx));
    // Creating a view that exists starts it afresh: the Error filter, which left 1 entry, is gone.
    EXPECT_EQ(f.total(), 5u);

    // The default view kept its own state meanwhile.
    EXPECT_EQ(f.run(switch_tab("default", f.ctx)), 5u);

    // The default tab is active here. Destroying its view moves to no other tab, so the total
    // stays 0 until the switch to t2.
    f.run(destroy_tab_view("default", f.ctx));
    EXPECT_EQ(f.total(), 0u);
    EXPECT_EQ(f.run(switch_tab("t2", f.ctx)), 5u);
}

TEST(ViewCommands, HistogramOfTheActiveView) {
    ViewFixture f;
    // Asking for zero buckets is a valid request with an empty answer, not an error.
    auto none = f.run(get_log_histogram(0, f.ctx));
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());

    f.run(set_view_filter({"Info", "Warn"}, {}, f.ctx));
    auto buckets = f.run(get_log_histogram(80, f.ctx));
    ASSERT_TRUE(buckets.ok()) << buckets.error().message;
    EXPECT_FALSE(buckets->empty());
    std::uint64_t info = 0, warn = 0, others = 0;
    // Summing over the buckets checks which entries were counted without fixing how the time span
    // is divided.
    for (const auto& b : *buckets) {
        info += b.info;
        warn += b.warn;
        others += b.trace + b.debug + b.error + b.fatal + b.unknown;
    }
    EXPECT_EQ(info, 2u);
    EXPECT_EQ(warn, 1u);
    EXPECT_EQ(others, 0u);

    // One above the limit named in the message.
    auto refused = f.run(get_log_histogram(10001, f.ctx));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "bucket count must be at most 10000");
}

}  // namespace
}  // namespace trawlex::commands::query
