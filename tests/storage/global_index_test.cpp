/*
 * Exercises GlobalIndex, which keeps entries in the order they were appended and shows them
 * through per-tab views ordered by timestamp and then seq. Tests push batches, change the active
 * tab's filters or remove sources, and then read back windows, source tails, context, seq lookups
 * and histogram counts. The larger tests draw their data from generators with fixed seeds and
 * compare the index with a plain walk or count over the same entries. Snapshots are checked for
 * independence from later changes, once with a second thread counting while appends go on.
 */
#include "storage/global_index.hpp"
#include "storage/shared_index.hpp"

#include "support/log_capture.hpp"

#include "storage_entries.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <random>
#include <thread>
#include <utility>

namespace trawlex::storage {
namespace {

using types::IndexEntry;
using types::LogLevel;

using test_entries::entry;
using test_entries::id;

// Within a test a seq belongs to one entry, so a list of seqs pins down both which entries came
// back and in what order.
std::vector<std::uint64_t> seqs_of(const std::vector<IndexEntry>& entries) {
    std::vector<std::uint64_t> out;
    for (const auto& e : entries) out.push_back(e.seq);
    return out;
}

// Reads the active tab's whole view: the count is far above what these tests push, and a window is
// clipped at the view's end.
std::vector<std::uint64_t> window(const GlobalIndex& index) { return seqs_of(index.get_window_entries(0, 1'000'000)); }

TEST(GlobalIndex, NewIndexHasOneEmptyDefaultView) {
    GlobalIndex index;
    EXPECT_EQ(index.active_tab(), "default");
    EXPECT_EQ(index.total_count(), 0u);
    EXPECT_TRUE(index.get_window_entries(0, 100).empty());
}

TEST(GlobalIndex, EntriesRoundTripThroughTheCompactStore) {
    GlobalIndex index;
    // The values strain the compact form: an offset above 2^40, a negative timestamp, a signature
    // that uses the high half of its 64 bits, and a level other than the default.
    IndexEntry e = entry(1, 42, -5'000, LogLevel::Fatal);
    e.start_offset = (std::uint64_t{1} << 40) + 3;
    e.end_offset = e.start_offset + 1234;
    e.signature = 0xDEADBEEFCAFEF00Dull;
    index.push(e);
    const auto got = index.get_window_entries(0, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].source_id, e.source_id);
    EXPECT_EQ(got[0].start_offset, e.start_offset);
    EXPECT_EQ(got[0].end_offset, e.end_offset);
    EXPECT_EQ(got[0].seq, 42u);
    EXPECT_EQ(got[0].timestamp_ms, -5'000);
    EXPECT_EQ(got[0].signature, e.signature);
    EXPECT_EQ(got[0].level, LogLevel::Fatal);
}

// The stored length has room far past the 16 MiB that read-back takes; beyond it, it saturates.
TEST(GlobalIndex, RangeLengthsSurviveTheCompactForm) {
    // Each pair is the length pushed and the length expected back. The first three must return
    // exactly; 2^40 must come back as kMaxLength, so that entry's end moves closer to its start.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> cases{
        {16u << 20, 16u << 20},
        {(16u << 20) + 1, (16u << 20) + 1},
        {kMaxLength, kMaxLength},
        {std::uint64_t{1} << 40, kMaxLength},
    };
    for (const auto& [length, stored] : cases) {
        GlobalIndex index;
        IndexEntry e = entry(1, 0, 0);
        e.end_offset = e.start_offset + length;
        index.push(e);
        const auto got = index.get_window_entries(0, 1);
        EXPECT_EQ(got[0].end_offset - got[0].start_offset, stored) << length;
    }
}

// The refused seq is 1099511627776, which is 2^40, so kMaxSeq is 2^40 - 1. The refusal concerns
// the one entry: its neighbour in the same batch, holding the highest seq allowed, is kept.
TEST(GlobalIndex, SeqsPastTheStoredWidthAreRefused) {
    testing::LogCapture log({"storage"});
    GlobalIndex index;
    index.push_batch(std::vector{entry(1, kMaxSeq, 1), entry(1, kMaxSeq + 1, 2)});
    EXPECT_EQ(window(index), (std::vector<std::uint64_t>{kMaxSeq}));
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"sequence number 1099511627776 out of range: entry refused"}));
}

// A length of zero is legal and must come back as zero, with the end equal to the start.
TEST(GlobalIndex, OneLineEntriesKeepAnEndNotAfterTheirStart) {
    GlobalIndex index;
    IndexEntry e = entry(1, 0, 0);
    e.end_offset = e.start_offset;
    index.push(e);
    EXPECT_EQ(index.get_window_entries(0, 1)[0].end_offset, e.start_offset);
}

// Interleaved batches of two sources with equal timestamps: the view orders by time, then seq,
// whether entries arrive by push or by a rebuild.
TEST(GlobalIndex, EqualTimestampsAreInSeqOrderAcrossInterleavedBatches) {
    GlobalIndex index;
    std::vector<IndexEntry> a{entry(1, 4, 100), entry(1, 6, 100), entry(1, 9, 50)};
    std::vector<IndexEntry> b{entry(2, 5, 100), entry(2, 7, 100), entry(2, 8, 50)};
    std::vector<IndexEntry> c{entry(1, 1, 100), entry(1, 2, 200)};
    index.push_batch(b);
    index.push_batch(a);
    index.push_batch(c);
    // Time 50 gives 8 and 9, time 100 gives 1, 4, 5, 6 and 7 from all three batches, and time 200
    // gives 2. The level filter set next passes every entry, so the rebuilt view must be the same;
    // the end bound of 150 then drops only seq 2.
    const std::vector<std::uint64_t> expected{8, 9, 1, 4, 5, 6, 7, 2};
    EXPECT_EQ(window(index), expected);
    index.set_filter({LogLevel::Info}, {});
    EXPECT_EQ(window(index), expected);
    index.set_timestamp_filter(std::nullopt, 150);
    EXPECT_EQ(window(index), (std::vector<std::uint64_t>{8, 9, 1, 4, 5, 6, 7}));
}

// The active tab is just an id and need not have a view behind it. Until the tab is created, and
// again after it is destroyed, reads give nothing and filter changes must do no harm. The filters
// set here while the view is absent would hide both entries, yet the view created afterwards shows
// both. switch_tab returns the number of entries in the tab it switches to.
TEST(GlobalIndex, DanglingActiveTab) {
    GlobalIndex index;
    index.push_batch(std::vector{entry(1, 0, 10), entry(1, 1, 20)});
    EXPECT_EQ(index.switch_tab("later"), 0u);
    index.set_filter({LogLevel::Error}, {});
    index.set_timestamp_filter(0, 5);
    EXPECT_EQ(index.total_count(), 0u);
    EXPECT_TRUE(index.get_window_entries(0, 10).empty());
    EXPECT_EQ(index.histogram_snapshot().positions.size, 0u);
    index.create_tab("later");
    EXPECT_EQ(index.total_count(), 2u);

    index.destroy_tab("later");
    EXPECT_EQ(index.active_tab(), "later");
    EXPECT_EQ(index.total_count(), 0u);
    EXPECT_EQ(index.switch_tab("default"), 2u);
}

// Creating a tab whose id is taken resets its filter: the error filter leaves one entry of two,
// and create_tab brings back both.
TEST(GlobalIndex, CreateTabOnAnExistingIdShowsEverythingAgain) {
    GlobalIndex index;
    index.push_batch(std::vector{entry(1, 0, 10, LogLevel::Error), entry(1, 1, 20)});
    index.set_filter({LogLevel::Error}, {});
    EXPECT_EQ(index.total_count(), 1u);
    index.create_tab("default");
    EXPECT_EQ(index.total_count(), 2u);
}

TEST(GlobalIndex, FiltersByLevelSourceAndInclusiveTime) {
    GlobalIndex index;
    index.push_batch(std::vector{entry(1, 0, 10, LogLevel::Error), entry(1, 1, 20), entry(1, 2, 30, LogLevel::Warn)});
    index.push_batch(std::vector{entry(2, 3, 20, LogLevel::Error)});
    struct Case {
        LevelSet levels;
        SourceIdSet sources;
        std::optional<std::int64_t> start, end;
        std::vector<std::uint64_t> expected;
    };
    // An empty level or source set restricts nothing, and an absent bound leaves that side open.
    // With no filter the order is 0, 1, 3, 2, since seqs 1 and 3 share time 20. In the last case
    // seq 0 is too early, seq 2 is a warning and seq 3 belongs to source 2, which leaves seq 1.
    const std::vector<Case> cases{
        {{}, {}, {}, {}, {0, 1, 3, 2}},
        {{LogLevel::Error}, {}, {}, {}, {0, 3}},
        {{LogLevel::Trace, LogLevel::Fatal}, {}, {}, {}, {}},
        {{}, {id(2)}, {}, {}, {3}},
        {{}, {id(9)}, {}, {}, {}},
        {{}, {}, 20, 30, {1, 3, 2}},
        {{}, {}, 10, 10, {0}},
        {{}, {}, 31, 10, {}},
        {{LogLevel::Error, LogLevel::Info}, {id(1)}, 15, {}, {1}},
    };
    // The cases share one index, so each also shows that new filters replace the old ones. Had the
    // end bound of 10 survived into the last case, seq 1 at time 20 would be hidden.
    for (const Case& c : cases) {
        index.set_filter(c.levels, c.sources);
        index.set_timestamp_filter(c.start, c.end);
        EXPECT_EQ(window(index), c.expected);
        EXPECT_EQ(index.total_count(), c.expected.size());
    }
}

// The errors tab is not active while the batch arrives, yet must have taken the one entry that
// passes its own filter by the time it is switched to.
TEST(GlobalIndex, PushUpdatesEveryViewItPasses) {
    GlobalIndex index;
    index.create_tab("errors");
    index.switch_tab("errors");
    index.set_filter({LogLevel::Error}, {});
    index.switch_tab("default");
    index.push_batch(std::vector{entry(1, 0, 10, LogLevel::Error), entry(1, 1, 5)});
    EXPECT_EQ(index.total_count(), 2u);
    index.switch_tab("errors");
    EXPECT_EQ(window(index), (std::vector<std::uint64_t>{0}));
}

// Adding the two arguments carelessly would wrap: 1 plus the largest 64-bit value is 0, and that
// largest value plus 2 is 1. The first call must still give the four entries from position 1 on,
// the second none.
TEST(GlobalIndex, WindowsClipAtTheEndWithoutOverflow) {
    GlobalIndex index;
    for (std::uint64_t i = 0; i < 5; ++i) index.push(entry(1, i, static_cast<std::int64_t>(i)));
    EXPECT_EQ(seqs_of(index.get_window_entries(3, 10)), (std::vector<std::uint64_t>{3, 4}));
    EXPECT_EQ(seqs_of(index.get_window_entries(1, std::numeric_limits<std::uint64_t>::max())).size(), 4u);
    EXPECT_TRUE(index.get_window_entries(5, 1).empty());
    EXPECT_TRUE(index.get_window_entries(std::numeric_limits<std::uint64_t>::max(), 2).empty());
}

// Timestamps fall as seqs rise, so each batch lands in time before those already there, and the
// views run from seq 4999 down to 0. Removing a source must then take its entries out of the
// active view and the filtered one alike.
TEST(GlobalIndex, RemoveSourceKeepsTheOthersInOrderInEveryView) {
    GlobalIndex index;
    index.create_tab("t");
    index.switch_tab("t");
    index.set_filter({LogLevel::Info}, {});
    index.switch_tab("default");
    std::vector<IndexEntry> batch;
    for (std::uint64_t i = 0; i < 5000; ++i)
        batch.push_back(entry(static_cast<std::uint8_t>(i % 3), i, static_cast<std::int64_t>(10'000 - i)));
    for (std::size_t i = 0; i < batch.size(); i += 100)
        index.push_batch(std::span(batch).subspan(i, std::min<std::size_t>(100, batch.size() - i)));
    index.register_source_path(id(1), "/tmp/one.log");

    index.remove_source(id(7));  // unknown: nothing changes
    EXPECT_EQ(index.total_count(), 5000u);

    index.remove_source(id(1));
    std::vector<std::uint64_t> expected;
    for (std::uint64_t i = 5000; i-- > 0;)
        if (i % 3 != 1) expected.push_back(i);
    EXPECT_EQ(window(index), expected);
    index.switch_tab("t");
    EXPECT_EQ(window(index), expected);
    EXPECT_FALSE(index.catalog().paths.contains(id(1)));
    EXPECT_EQ(index.source_entry_count(id(1)), 0u);
    // Of the 3333 entries left, source 0 has 1667 and source 2 has 1666, so the halving, which
    // rounds down, gives source 2's count.
    EXPECT_EQ(index.source_entry_count(id(2)), expected.size() / 2);
    // 4999 leaves remainder 1 when divided by 3, so it went with source 1 and is skipped.
    EXPECT_EQ(seqs_of(index.index().get_by_seqs(std::vector<std::uint64_t>{4999, 4998, 4997})),
              (std::vector<std::uint64_t>{4998, 4997}));
}

// A source task's last flush can land after the source was stopped.
TEST(GlobalIndex, RemovedSourceStaysRemovedUntilRestored) {
    // Removal must hold against late arrivals of every kind: entries, path, format and metadata.
    // In the mixed batch only source 1's entry is turned away, while source 2's is kept.
    GlobalIndex index;
    index.push(entry(1, 0, 10));
    index.remove_source(id(1));
    index.push_batch(std::vector{entry(1, 1, 10), entry(2, 2, 10)});
    index.register_source_path(id(1), "/tmp/late.log");
    index.register_source_format(id(1), nullptr);
    index.register_source_meta(id(1), SourceMeta{"late", "command", "active"});
    EXPECT_EQ(window(index), (std::vector<std::uint64_t>{2}));
    EXPECT_TRUE(index.catalog().paths.empty());
    EXPECT_TRUE(index.catalog().formats.empty());
    EXPECT_TRUE(index.catalog().metas.empty());

    // Restoring lets the source in again but brings nothing back: seq 0, removed, and seq 1,
    // refused, stay gone, and only what arrives from here on counts.
    index.restore_source(id(1));
    index.register_source_meta(id(1), SourceMeta{"again", "command", "active"});
    index.push(entry(1, 3, 11));
    EXPECT_EQ(window(index), (std::vector<std::uint64_t>{2, 3}));
    EXPECT_EQ(index.catalog().metas.at(id(1)).name, "again");
}

// A page loaded again lists the sources as they were opened; the ids give no such order.
TEST(GlobalIndex, SourcesAreListedInTheOrderRegistered) {
    GlobalIndex index;
    const std::vector<std::uint8_t> opened = {7, 2, 9, 1, 5};
    for (std::uint8_t n : opened) index.register_source_meta(id(n), SourceMeta{std::to_string(n), "file", "active"});
    // Registered again, as a restarted command is: its place stays.
    index.register_source_meta(id(2), SourceMeta{"2 again", "command", "active"});
    // Removing a source from the middle closes its gap without disturbing the order of the others.
    index.remove_source(id(9));
    std::vector<std::string> names;
    for (const auto& info : index.source_infos()) names.push_back(info.name);
    EXPECT_EQ(names, (std::vector<std::string>{"7", "2 again", "1", "5"}));
}

// View positions are 32 bits wide: past the limit entries are refused and logged, never wrapped.
TEST(GlobalIndex, EntriesPastTheLimitAreRefused) {
    testing::LogCapture log({"storage"});
    // The limit of 3 counts entries in the order they arrive, not by time. After two entries the
    // next batch has room for seq 2 alone; seqs 3 and 4 are refused although their timestamp of 0
    // would put them first in the view. The batch's refusals are logged as one line with their
    // number.
    GlobalIndex index(3);
    index.push_batch(std::vector{entry(1, 0, 1), entry(1, 1, 2)});
    index.push_batch(std::vector{entry(1, 2, 3), entry(1, 3, 0), entry(1, 4, 0)});
    EXPECT_EQ(window(index), (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_EQ(index.source_entry_count(id(1)), 3u);
    ASSERT_EQ(log.texts().size(), 1u);
    EXPECT_EQ(log.texts()[0], "the index holds 3 entries, its limit: 2 entries refused");
}

// Last means last appended, whatever the timestamp: seq 3 has time 0, earlier than seqs 0 and 1,
// yet is the newest of source 1. The result still runs from the oldest to the newest.
TEST(GlobalIndex, EntriesForSourceAreTheLastOnesOldestFirst) {
    GlobalIndex index;
    index.push_batch(std::vector{entry(1, 0, 1), entry(1, 1, 2)});
    index.push_batch(std::vector{entry(2, 2, 0)});
    index.push_batch(std::vector{entry(1, 3, 0)});
    EXPECT_TRUE(index.entries_for_source(id(1), 0).empty());
    EXPECT_EQ(seqs_of(index.entries_for_source(id(1), 2)), (std::vector<std::uint64_t>{1, 3}));
    EXPECT_EQ(seqs_of(index.entries_for_source(id(1), 10)), (std::vector<std::uint64_t>{0, 1, 3}));
    EXPECT_TRUE(index.entries_for_source(id(5), 10).empty());
    // The seqs alone are the same, found by the source's own positions.
    for (const auto& [source, last] : std::vector<std::pair<int, std::uint64_t>>{
             {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 10}, {2, 1}, {2, UINT64_MAX}, {5, 10}}) {
        // The two calls must agree for a count of zero, counts below, at and above the source's
        // size, the largest 64-bit count, and a source that has no entries.
        EXPECT_EQ(index.seqs_for_source(id(source), last), seqs_of(index.entries_for_source(id(source), last)))
            << "source " << source << ", last " << last;
    }
    index.remove_source(id(1));
    EXPECT_TRUE(index.seqs_for_source(id(1), 10).empty());
    EXPECT_EQ(index.seqs_for_source(id(2), 10), (std::vector<std::uint64_t>{2}));
}

// Context follows the list of appended entries and ignores both the view's filter and timestamps.
// Source 1 stands in the list as 0, 2, 3, 4, so seq 3 has 0 and 2 before it, though seq 2 is an
// error the filter hides, and 4 after it.
TEST(GlobalIndex, ContextWalksTheSourceInListOrder) {
    GlobalIndex index;
    // Seqs interleave between the sources' batches; the filter hides source 2 and errors.
    index.push_batch(std::vector{entry(1, 0, 5), entry(1, 2, 1, LogLevel::Error)});
    index.push_batch(std::vector{entry(2, 1, 3)});
    index.push_batch(std::vector{entry(1, 3, 9), entry(1, 4, 2)});
    index.set_filter({LogLevel::Info}, {id(1)});
    // There is one answer for each seq asked, in the order asked: the repeated 3 is answered
    // twice, and the unknown 77 keeps its place with empty context.
    const std::vector<std::uint64_t> asked{3, 0, 1, 77, 3};
    const auto got = index.get_context_for_seqs(asked, 5, 1);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(seqs_of(got[0].before), (std::vector<std::uint64_t>{0, 2}));
    EXPECT_EQ(seqs_of(got[0].after), (std::vector<std::uint64_t>{4}));
    EXPECT_TRUE(got[1].before.empty());
    EXPECT_EQ(seqs_of(got[1].after), (std::vector<std::uint64_t>{2}));
    EXPECT_TRUE(got[2].before.empty());
    EXPECT_TRUE(got[2].after.empty());
    EXPECT_EQ(got[3].seq, 77u);
    EXPECT_TRUE(got[3].before.empty() && got[3].after.empty());
    EXPECT_EQ(seqs_of(got[4].before), seqs_of(got[0].before));
    EXPECT_TRUE(index.get_context_for_seqs(std::vector<std::uint64_t>{3}, 0, 0)[0].before.empty());
}

// The context of every entry, against a plain walk over the list, with three sources whose
// batches interleave unevenly (one of them sparse) and after one of them is removed.
TEST(GlobalIndex, ContextIsTheWalkOverTheSourcesOwnEntries) {
    GlobalIndex index;
    std::mt19937_64 rng(7);
    std::uint64_t seq = 0;
    for (int batch = 0; batch < 150; ++batch) {
        // About one batch in ten goes to source 3, which leaves its entries far apart in the list;
        // the rest are split between sources 1 and 2.
        const auto source = static_cast<std::uint8_t>(rng() % 10 == 0 ? 3 : 1 + rng() % 2);
        std::vector<IndexEntry> entries;
        for (std::uint64_t n = 1 + rng() % 12; n-- > 0;) entries.push_back(entry(source, seq++, 0));
        index.push_batch(entries);
    }
    std::vector<IndexEntry> list;
    // The reference answer: step outward from the wanted entry and keep those of the same source
    // until enough are found. Going backwards, each find is put at the front, so the result is
    // oldest first. Only the starting position comes from the index itself; an unknown seq gives
    // two empty lists.
    auto walk = [&](std::uint64_t wanted, std::uint64_t before, std::uint64_t after) {
        std::pair<std::vector<std::uint64_t>, std::vector<std::uint64_t>> ctx;
        const auto m = index.index().position_of_seq(wanted);
        if (!m) return ctx;
        for (std::size_t p = *m; p-- > 0 && ctx.first.size() < before;)
            if (list[p].source_id == list[*m].source_id) ctx.first.insert(ctx.first.begin(), list[p].seq);
        for (std::size_t p = *m + 1; p < list.size() && ctx.second.size() < after; ++p)
            if (list[p].source_id == list[*m].source_id) ctx.second.push_back(list[p].seq);
        return ctx;
    };
    // The list is read anew on each call because removals and appends change it. The seqs asked
    // run two past the last one given out, so unknown seqs are covered too, and the largest 64-bit
    // count shows that stepping back from a position does not wrap.
    auto check_all = [&] {
        list.clear();
        for (std::size_t p = 0; p < index.index().size(); ++p) list.push_back(index.index().at(p));
        std::vector<std::uint64_t> asked;
        for (std::uint64_t s = 0; s < seq + 2; ++s) asked.push_back(s);
        for (const auto& [before, after] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                 {0, 0}, {1, 1}, {5, 3}, {12, 0}, {1000, 1000}, {std::numeric_limits<std::uint64_t>::max(), 2}}) {
            const auto got = index.get_context_for_seqs(asked, before, after);
            ASSERT_EQ(got.size(), asked.size());
            for (std::size_t i = 0; i < asked.size(); ++i) {
                const auto [expected_before, expected_after] = walk(asked[i], before, after);
                ASSERT_EQ(got[i].seq, asked[i]);
                ASSERT_EQ(seqs_of(got[i].before), expected_before) << asked[i] << " before " << before;
                ASSERT_EQ(seqs_of(got[i].after), expected_after) << asked[i] << " after " << after;
            }
        }
    };
    check_all();
    index.remove_source(id(2));
    check_all();
    // Once restored, source 2 has a single entry, and its context must not reach the entries it
    // had before the removal. seq moves on by the two just pushed, so that check_all asks for them
    // as well.
    index.restore_source(id(2));
    index.push_batch(std::vector{entry(2, seq, 0), entry(1, seq + 1, 0)});
    seq += 2;
    check_all();
    EXPECT_EQ(index.source_entry_count(id(2)), 1u);
}

TEST(GlobalIndex, GetBySeqsKeepsRequestOrderAndSkipsUnknown) {
    GlobalIndex index;
    for (std::uint64_t i = 0; i < 10; ++i) index.push(entry(static_cast<std::uint8_t>(i % 2), i, 0));
    // The unknown 99 leaves no gap in the result, and 5, asked twice, is returned twice.
    EXPECT_EQ(seqs_of(index.index().get_by_seqs(std::vector<std::uint64_t>{5, 3, 99, 5})),
              (std::vector<std::uint64_t>{5, 3, 5}));
}

// Seq lookups against a plain search of the list. Sources whose own seqs ascend in list order
// are searched through their own positions; one whose seqs step back needs the list in seq order.
TEST(GlobalIndex, SeqLookupsFindEachEntryWhereverItStands) {
    using Batch = std::vector<std::pair<std::uint8_t, std::uint64_t>>;  // (source, seq) in batch order
    // Long runs and short ones, one source sparse; each batch draws its seqs and waits a while
    // before it is appended, as a source's batch waits for the lock, so later seqs of one source
    // may land before earlier ones of another.
    std::vector<Batch> uneven;
    std::mt19937_64 rng(11);
    std::vector<std::vector<Batch>> waiting(3);
    // Seqs are drawn from one counter, but each source's batches queue up and are released with a
    // chance of one in three per round. A queue is released front to back, so a source's own seqs
    // still ascend while those of different sources land out of order. The final round releases
    // every queue, or some batches would be lost.
    for (std::uint64_t seq = 0, batch = 0; batch < 120; ++batch) {
        const auto source = static_cast<std::uint8_t>(rng() % 8 == 0 ? 3 : 1 + rng() % 2);
        waiting[source - 1].emplace_back();
        for (std::uint64_t n = 1 + rng() % 40; n-- > 0;) waiting[source - 1].back().emplace_back(source, seq++);
        for (auto& queue : waiting) {
            if (rng() % 3 != 0 && batch + 1 < 120) continue;
            uneven.insert(uneven.end(), queue.begin(), queue.end());
            queue.clear();
        }
    }
    // Source 1 runs from 0 to 6 and source 2 from 10 to 13, each ascending, even in the batch that
    // mixes the two. In stepping_back, source 1 goes from 7 back to 2; source 2 still ascends, so
    // removing it does not cure the list.
    const std::vector<Batch> interleaved = {{{1, 0}, {1, 1}, {1, 2}}, {{2, 10}, {2, 11}}, {{1, 3}, {1, 4}},
                                            {{3, 20}}, {{2, 12}, {1, 5}, {2, 13}}, {{1, 6}}};
    const std::vector<Batch> stepping_back = {{{1, 5}, {1, 6}, {1, 7}}, {{2, 0}, {2, 1}}, {{1, 2}, {1, 3}}, {{2, 8}}};
    struct Case {
        const char* name;
        std::vector<Batch> batches;
        std::optional<std::uint8_t> removed;
        bool seq_list;  // whether the lookup needs its own list in seq order
    };
    const std::vector<Case> cases = {
        {"interleaved", interleaved, std::nullopt, false},
        {"interleaved, one removed", interleaved, 1, false},
        {"uneven", uneven, std::nullopt, false},
        {"uneven, one removed", uneven, 2, false},
        {"a source steps back", stepping_back, std::nullopt, true},
        {"a source steps back, the other removed", stepping_back, 2, true},
        {"out of order within a batch", {{{1, 0}, {1, 1}}, {{2, 4}, {2, 3}}, {{1, 2}}}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        GlobalIndex index;
        std::uint64_t top = 0;
        for (const Batch& batch : c.batches) {
            std::vector<IndexEntry> entries;
            for (const auto& [source, seq] : batch) entries.push_back(entry(source, seq, 0));
            for (const auto& [source, seq] : batch) top = std::max(top, seq);
            index.push_batch(entries);
        }
        if (c.removed) index.remove_source(id(*c.removed));
        // Asks for every seq from 0 to two past the highest, then repeats three known ones out of
        // order.
        std::vector<std::uint64_t> asked;
        for (std::uint64_t s = 0; s < top + 3; ++s) asked.push_back(s);
        asked.insert(asked.end(), {top, 0, top});
        // A removed source's entries stay in the list, belonging to no source, until a compaction.
        const auto check = [&](const char* when) {
            // The expected position is the first one in the list that holds the seq and has not
            // been retired by a removal; a seq found nowhere must give no position and be left out
            // of get_by_seqs.
            std::vector<std::uint64_t> expected;
            for (std::uint64_t s : asked) {
                std::optional<std::size_t> found;
                for (std::size_t p = 0; p < index.index().size() && !found; ++p)
                    if (index.index().at(p).seq == s && index.index().at(p).source_id != kRetiredSource) found = p;
                EXPECT_EQ(index.index().position_of_seq(s), found) << c.name << when << ": " << s;
                if (found) expected.push_back(s);
            }
            EXPECT_EQ(seqs_of(index.index().get_by_seqs(asked)), expected) << c.name << when;
        };
        check("");
        // Compaction goes in three steps: begin on the index, build on the Compaction alone, and
        // finish on the index. It drops retired entries, which shifts the positions of those
        // behind them, so the same lookups are checked again against the new list. When
        // begin_compaction gives nothing, the second round is skipped.
        if (std::optional<Compaction> compaction = index.begin_compaction()) {
            build_compaction(*compaction);
            ASSERT_TRUE(index.finish_compaction(*compaction));
            check(", compacted");
        }
        // Tells which way the lookups went: the separate list in seq order must exist exactly in
        // the cases where some source's own seqs step back.
        EXPECT_EQ(index.index().seq_list_size() > 0, c.seq_list) << c.name;
    }
}

TEST(GlobalIndex, SnapshotsDoNotSeeLaterChanges) {
    GlobalIndex index;
    index.push_batch(std::vector{entry(1, 0, 1), entry(1, 1, 2)});
    index.register_source_path(id(1), "/a");
    const SearchSnapshot search = index.search_snapshot();
    const HistogramSnapshot histogram = index.histogram_snapshot();
    // Time 0 puts this entry ahead of both earlier ones, and the removal then empties the index
    // and its catalog; the snapshots must still show two entries and the path.
    index.push_batch(std::vector{entry(1, 2, 0)});
    index.remove_source(id(1));
    EXPECT_EQ(search.entries.size(), 2u);
    EXPECT_EQ(search.entries.at(1).seq, 1u);
    EXPECT_EQ(search.paths.at(id(1)), "/a");
    EXPECT_EQ(histogram.positions.size, 2u);
    EXPECT_EQ(index.total_count(), 0u);
}

// Whole blocks are counted from their level tallies; entries of blocks that straddle a bucket
// edge one by one. Both must agree with counting every entry.
TEST(HistogramCounts, AgreesWithCountingEachEntry) {
    GlobalIndex index;
    std::mt19937_64 rng(3);
    std::vector<IndexEntry> all;
    for (std::uint64_t i = 0; i < 20'000; ++i)
        all.push_back(entry(1, i, static_cast<std::int64_t>(rng() % 1'000'003) - 500'000,
                            static_cast<LogLevel>(rng() % types::kLevelCount)));
    for (std::size_t i = 0; i < all.size(); i += 1000) index.push_batch(std::span(all).subspan(i, 1000));
    // The counts range from one bucket over everything to 10,000 buckets of about 100 ms, which
    // average two entries each.
    for (std::uint64_t n : {1ull, 3ull, 80ull, 10'000ull}) {
        const auto buckets = index.histogram_snapshot().count(n);
        ASSERT_EQ(buckets.size(), n);
        std::int64_t min = all[0].timestamp_ms, max = all[0].timestamp_ms;
        for (const auto& e : all) min = std::min(min, e.timestamp_ms), max = std::max(max, e.timestamp_ms);
        // The width rounds down, so the latest entries can fall past the last bucket and are held
        // in it by the min below. With a range of 1,000,002 and 3 buckets the width is 333,334,
        // and the latest entry's offset divides to 3, which becomes bucket 2. A width of at least
        // 1 avoids division by zero.
        const std::uint64_t width = std::max<std::uint64_t>(static_cast<std::uint64_t>(max - min) / n, 1);
        std::vector<std::array<std::uint32_t, types::kLevelCount>> expected(n);
        for (const auto& e : all)
            ++expected[std::min<std::uint64_t>(static_cast<std::uint64_t>(e.timestamp_ms - min) / width, n - 1)]
                      [static_cast<std::size_t>(e.level)];
        for (std::uint64_t b = 0; b < n; ++b) {
            EXPECT_EQ(buckets[b].start_ms, min + static_cast<std::int64_t>(b * width));
            EXPECT_EQ(buckets[b].counts, expected[b]) << "bucket " << b << " of " << n;
        }
    }
}

// Appends that land inside shared blocks while another thread counts a snapshot: the snapshot
// keeps exactly what it held (run under the sanitizers, this also watches for races).
TEST(HistogramCounts, SnapshotCountedWhileAppendsMerge) {
    SharedIndex shared;
    std::atomic<bool> done{false};
    std::atomic<int> mismatches{0};
    std::thread counter([&] {
        while (!done.load()) {
            // The lock lasts for this statement only, so the counting below runs while the main
            // thread appends. A snapshot taken before the first append is empty and must add up to
            // zero.
            const HistogramSnapshot snap = shared.lock()->histogram_snapshot();
            std::uint64_t total = 0;
            for (const auto& bucket : snap.count(80))
                for (std::uint32_t c : bucket.counts) total += c;
            if (total != snap.positions.size) ++mismatches;
        }
    });
    std::mt19937_64 rng(11);
    // Pushes 300 batches of 100 with timestamps drawn from one range of 100,000 ms, so later
    // batches land among earlier entries and not just after them.
    for (std::uint64_t batch = 0; batch < 300; ++batch) {
        std::vector<IndexEntry> entries;
        for (std::uint64_t i = 0; i < 100; ++i)
            entries.push_back(entry(1, batch * 100 + i, static_cast<std::int64_t>(rng() % 100'000),
                                    static_cast<LogLevel>(rng() % types::kLevelCount)));
        shared.lock()->push_batch(entries);
    }
    // Must come before the join, as the counting thread loops until it sees the flag.
    done = true;
    counter.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(shared.lock()->total_count(), 30'000u);
}

// With a single entry the range is zero and the width becomes 1. The second and third buckets
// would then start past the largest timestamp, so their starts must stop at it.
TEST(HistogramCounts, BucketStartsNearTheEndOfTimeDoNotWrap) {
    GlobalIndex index;
    index.push(entry(1, 0, std::numeric_limits<std::int64_t>::max()));
    const auto buckets = index.histogram_snapshot().count(3);
    ASSERT_EQ(buckets.size(), 3u);
    for (const auto& b : buckets) EXPECT_EQ(b.start_ms, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(buckets[0].counts[static_cast<std::size_t>(LogLevel::Info)], 1u);
}

// The distance between the two timestamps is 2^64 - 1, which fits only an unsigned value. Two
// buckets get a width of 2^63 - 1; the later entry's offset divides to 2 and is held in bucket 1.
TEST(HistogramCounts, ExtremeTimestampsDoNotOverflow) {
    GlobalIndex index;
    index.push_batch(std::vector{entry(1, 0, std::numeric_limits<std::int64_t>::min()),
                                 entry(1, 1, std::numeric_limits<std::int64_t>::max())});
    const auto buckets = index.histogram_snapshot().count(2);
    ASSERT_EQ(buckets.size(), 2u);
    EXPECT_EQ(buckets[0].counts[static_cast<std::size_t>(LogLevel::Info)], 1u);
    EXPECT_EQ(buckets[1].counts[static_cast<std::size_t>(LogLevel::Info)], 1u);
}

}  // namespace
}  // namespace trawlex::storage
