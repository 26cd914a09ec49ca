/*
 * Checks an index against a plain model while filters change and sources are removed, restored and
 * compacted away. Feed sends the same batches to the index and to its own vector, and its
 * expected() derives a view from that vector by filtering and sorting. A removal must be made on
 * both sides, remove_source on the index and drop on the feed, before the two are compared.
 * Compaction goes through begin_compaction, build_compaction and finish_compaction, in that order,
 * and the last refuses a result that a change of shape has overtaken. SharedIndex guards the index
 * with a lock and can also run the compaction itself.
 */
#include "storage/global_index.hpp"
#include "storage/shared_index.hpp"

#include "storage_entries.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <thread>

namespace trawlex::storage {
namespace {

using types::IndexEntry;
using types::LogLevel;

using test_entries::entry;
using test_entries::id;

// Five sources appending interleaved batches of 64, timestamps mostly rising with some jitter so
// that batches merge into earlier blocks, levels at random. Large enough that the index's walks
// split into several pieces.
struct Feed {
    std::mt19937_64 rng{11};
    std::uint64_t seq = 0;
    std::vector<IndexEntry> all;

    // Each call starts again at the first listed source: 50 batches over {1, 2, 4, 5} give 13 to
    // sources 1 and 2 and 12 to the other two.
    void push(GlobalIndex& index, std::size_t batches, std::vector<std::uint8_t> sources = {1, 2, 3, 4, 5}) {
        for (std::size_t b = 0; b < batches; ++b) {
            const std::uint8_t source = sources[b % sources.size()];
            std::vector<IndexEntry> batch;
            for (int i = 0; i < 64; ++i, ++seq) {
                // Eight seqs share a base millisecond, so a batch advances it by only 8 ms while
                // the jitter takes off up to 2999 ms. Seq 8000 lands between -1999 and 1000,
                // possibly ahead of thousands of entries pushed before it.
                const auto ts = static_cast<std::int64_t>(seq / 8) - static_cast<std::int64_t>(rng() % 3000);
                batch.push_back(entry(source, seq, ts, static_cast<LogLevel>(rng() % types::kLevelCount)));
            }
            index.push_batch(batch);
            all.insert(all.end(), batch.begin(), batch.end());
        }
    }
    // Leaves `seq` alone, so dropped seqs stay as gaps and later entries do not reuse them.
    void drop(std::uint8_t source) {
        std::erase_if(all, [&](const IndexEntry& e) { return e.source_id == id(source); });
    }
    // The seqs a view with this filter shows, by (timestamp, seq).
    std::vector<std::uint64_t> expected(const ViewFilter& filter) const {
        std::vector<IndexEntry> passing;
        for (const auto& e : all)
            if (filter.passes(e)) passing.push_back(e);
        std::ranges::sort(passing, [](const IndexEntry& a, const IndexEntry& b) {
            // Timestamps repeat often; the unique seq leaves exactly one right order, so whole
            // windows can be compared for equality.
            return a.timestamp_ms != b.timestamp_ms ? a.timestamp_ms < b.timestamp_ms : a.seq < b.seq;
        });
        std::vector<std::uint64_t> out;
        for (const auto& e : passing) out.push_back(e.seq);
        return out;
    }
};

std::vector<std::uint64_t> window(const GlobalIndex& index) {
    std::vector<std::uint64_t> out;
    for (const auto& e : index.get_window_entries(0, std::numeric_limits<std::uint64_t>::max())) out.push_back(e.seq);
    return out;
}

ViewFilter filter_of(LevelSet levels, SourceIdSet sources, std::optional<std::int64_t> start = std::nullopt,
                     std::optional<std::int64_t> end = std::nullopt) {
    ViewFilter f;
    f.levels = std::move(levels);
    f.sources = std::move(sources);
    f.start_ms = start;
    f.end_ms = end;
    return f;
}

// Works on the active tab, so callers switch to it first. Both setters run each time, so nothing
// of an earlier filter stays behind.
void apply(GlobalIndex& index, const ViewFilter& f) {
    index.set_filter(f.levels, f.sources);
    index.set_timestamp_filter(f.start_ms, f.end_ms);
}

// What every read shows of the feed's entries: both tabs' windows, counts, lookups by seq, the
// histogram's view.
void expect_reads_match(GlobalIndex& index, const Feed& feed, const ViewFilter& tab_filter) {
    index.switch_tab("default");
    EXPECT_EQ(window(index), feed.expected(ViewFilter{}));
    index.switch_tab("t");
    EXPECT_EQ(window(index), feed.expected(tab_filter));
    EXPECT_EQ(index.histogram_snapshot().positions.size, feed.expected(tab_filter).size());
    index.switch_tab("default");
    for (std::uint8_t s = 1; s <= 5; ++s) {
        const auto n = std::ranges::count_if(feed.all, [&](const IndexEntry& e) { return e.source_id == id(s); });
        EXPECT_EQ(index.source_entry_count(id(s)), static_cast<std::uint64_t>(n)) << int(s);
    }
    // Asks for each seq handed out so far, removed ones included. Only live ones may come back,
    // and in ascending order, since `found` is compared without being sorted.
    std::vector<std::uint64_t> every(feed.seq);
    for (std::uint64_t s = 0; s < feed.seq; ++s) every[s] = s;
    std::vector<std::uint64_t> found;
    for (const auto& e : index.index().get_by_seqs(every)) found.push_back(e.seq);
    std::vector<std::uint64_t> live;
    for (const auto& e : feed.all) live.push_back(e.seq);
    std::ranges::sort(live);
    EXPECT_EQ(found, live);
}

TEST(ViewFilters, EqualTheFilterOfEveryEntry) {
    GlobalIndex index;
    Feed feed;
    feed.push(index, 4000);
    // 4000 batches are 256,000 entries with base times from 0 to 31,999, so `mid` is 16,000,
    // halfway through.
    const std::int64_t mid = static_cast<std::int64_t>(feed.seq / 16);
    const std::vector<ViewFilter> cases{
        filter_of({LogLevel::Error}, {}),
        filter_of({LogLevel::Warn, LogLevel::Error, LogLevel::Fatal}, {id(1), id(4)}),
        filter_of({}, {id(3)}),
        filter_of({}, {id(9)}),  // a source with no entries
        filter_of({}, {}, mid, mid + 5000),
        filter_of({}, {}, std::nullopt, -1),  // before everything
        filter_of({LogLevel::Info}, {id(2), id(5)}, mid - 20000, mid),
        filter_of({LogLevel::Trace, LogLevel::Debug, LogLevel::Info, LogLevel::Warn, LogLevel::Error,
                   LogLevel::Fatal, LogLevel::Unknown},
                  {id(2)}),
    };
    index.create_tab("t");
    index.switch_tab("t");
    for (const ViewFilter& f : cases) {
        apply(index, f);
        EXPECT_EQ(window(index), feed.expected(f));
        // Entries arriving after the filter change merge into the view.
        feed.push(index, 10);
        EXPECT_EQ(window(index), feed.expected(f));
    }
}

class Removal : public ::testing::Test {
protected:
    void SetUp() override {
        auto index = shared.lock();
        index->create_tab("t");
        index->switch_tab("t");
        // The filter is set while the index is still empty, so this tab's view grows from arriving
        // batches, where ViewFilters sets filters over entries already present.
        apply(*index, tab_filter);
        index->switch_tab("default");
        feed.push(*index, 3000);
    }
    SharedIndex shared;
    Feed feed;
    const ViewFilter tab_filter = filter_of({LogLevel::Info, LogLevel::Error}, {id(2), id(3), id(4)});
};

TEST_F(Removal, LeavesTheSourceOutOfEveryReadAtOnceAndCompactsLater) {
    auto index = shared.lock();
    const std::size_t before = index->index().size();
    index->remove_source(id(3));
    feed.drop(3);
    expect_reads_match(*index, feed, tab_filter);
    EXPECT_EQ(index->index().size(), before);  // the entries leave memory in the compaction

    // Entries arriving while the compaction is built are taken into it.
    std::optional<Compaction> c = index->begin_compaction();
    ASSERT_TRUE(c);
    feed.push(*index, 50, {1, 2, 4, 5});
    build_compaction(*c);
    ASSERT_TRUE(index->finish_compaction(*c));
    // 3000 batches gave 192,000 entries; removing source 3 takes 38,400 away and the 50 late
    // batches add 3,200, leaving 156,800.
    EXPECT_EQ(index->index().size(), feed.all.size());
    EXPECT_EQ(index->retired_entries(), 0u);
    expect_reads_match(*index, feed, tab_filter);
    feed.push(*index, 50, {1, 2, 4, 5});
    expect_reads_match(*index, feed, tab_filter);

    // Context walks see only the source's own entries, at their new positions.
    const IndexEntry& some = feed.all[feed.all.size() / 2];
    const auto ctx = index->get_context_for_seqs(std::vector{some.seq}, 3, 3);
    ASSERT_EQ(ctx.size(), 1u);
    ASSERT_EQ(ctx[0].before.size(), 3u);
    for (const auto& e : ctx[0].before) EXPECT_EQ(e.source_id, some.source_id);

    // A source that comes back starts over: none of its old entries return.
    index->restore_source(id(3));
    // Only these five batches may show for source 3, 320 entries, although it had 38,400 before
    // its removal.
    feed.push(*index, 5, {3});
    expect_reads_match(*index, feed, tab_filter);
    EXPECT_EQ(index->entries_for_source(id(3), 1'000'000).size(), 5u * 64);
}

TEST_F(Removal, CompactionBegunBeforeTheIndexChangedShapeIsRefused) {
    // Changes that must each make a begun compaction unusable. The first also updates the feed, or
    // the comparison after the refusal would fail.
    const std::vector<std::function<void(GlobalIndex&)>> changes{
        [&](GlobalIndex& i) {
            i.remove_source(id(5));
            feed.drop(5);
        },
        [&](GlobalIndex& i) {
            i.switch_tab("t");
            // This is the filter the tab already has: setting it again counts as a change even
            // though the view shows the same entries.
            apply(i, tab_filter);
            i.switch_tab("default");
        },
        [](GlobalIndex& i) { i.create_tab("another"); },
    };
    std::uint8_t removed = 1;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        auto index = shared.lock();
        index->remove_source(id(removed));
        feed.drop(removed++);
        std::optional<Compaction> c = index->begin_compaction();
        ASSERT_TRUE(c);
        // A change while the copy is built, or before it: then the build stops without copying.
        const bool before_build = i % 2 == 1;
        // Only round 1 changes the index before the build; rounds 0 and 2 do it between build and
        // finish. A refused round leaves its removed entries retired, and the next round begins a
        // new compaction.
        if (before_build) changes[i](*index);
        build_compaction(*c);
        if (before_build) {
            EXPECT_TRUE(c->segments.empty());
        } else {
            changes[i](*index);
        }
        EXPECT_FALSE(index->finish_compaction(*c));
        expect_reads_match(*index, feed, tab_filter);
    }
    // Each round's lock ended with its loop body, so compact() runs without one held here. Sources
    // 1, 2, 3 and 5 are gone by now and only source 4 remains.
    EXPECT_TRUE(shared.compact());
    auto index = shared.lock();
    EXPECT_EQ(index->index().size(), feed.all.size());
    expect_reads_match(*index, feed, tab_filter);
}

TEST_F(Removal, OfTheLastSourceEmptiesTheListAtOnce) {
    auto index = shared.lock();
    for (std::uint8_t s = 1; s <= 5; ++s) index->remove_source(id(s));
    EXPECT_EQ(index->index().size(), 0u);
    EXPECT_EQ(index->retired_entries(), 0u);
    EXPECT_EQ(index->total_count(), 0u);
    // With no retired entries left there is nothing to compact, so the optional comes back empty.
    EXPECT_FALSE(index->begin_compaction());
}

TEST_F(Removal, RequestedCompactionRunsOnTheIndexsThread) {
    shared.lock()->remove_source(id(2));
    feed.drop(2);
    shared.request_compaction();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The lock lives only while the condition is evaluated, which leaves the index free for the
    // compacting thread during the sleep. At the deadline the loop ends and the checks below fail
    // instead of the test hanging.
    while (shared.lock()->retired_entries() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto index = shared.lock();
    EXPECT_EQ(index->retired_entries(), 0u);
    EXPECT_EQ(index->index().size(), feed.all.size());
}

}  // namespace
}  // namespace trawlex::storage
