#include "storage/global_index.hpp"
#include "storage/prepared_batch.hpp"
#include "storage/shared_index.hpp"

#include "storage_entries.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace trawlex::storage {
namespace {

using types::IndexEntry;
using types::LogLevel;

using test_entries::id;

// Every third entry an error, so that the level counts are tested too.
IndexEntry entry(std::uint8_t source, std::uint64_t seq, std::int64_t ts) {
    return test_entries::entry(source, seq, ts, seq % 3 == 0 ? LogLevel::Error : LogLevel::Info);
}

bool time_less(const IndexEntry& a, const IndexEntry& b) {
    return a.timestamp_ms != b.timestamp_ms ? a.timestamp_ms < b.timestamp_ms : a.seq < b.seq;
}

std::vector<std::uint64_t> seqs_of(const std::vector<IndexEntry>& entries) {
    std::vector<std::uint64_t> out;
    for (const auto& e : entries) out.push_back(e.seq);
    return out;
}

// Batches in file order of several shapes; every one must leave the views exactly as sorting
// all entries by (timestamp, seq) would, whether the batch took the ascending fast path or was
// sorted, and whether it landed after everything or among the entries already there.
TEST(BatchAppend, TimeOrderMatchesASortOfEverything) {
    struct Case {
        std::string name;
        std::function<std::int64_t(std::uint64_t j)> ts;
        std::size_t batch;
    };
    std::mt19937_64 rng(3);
    const std::vector<Case> cases{
        {"ascending", [](std::uint64_t j) { return static_cast<std::int64_t>(j); }, 1000},
        {"ascending, equal timestamps", [](std::uint64_t j) { return static_cast<std::int64_t>(j / 7); }, 333},
        {"all equal", [](std::uint64_t) { return std::int64_t{5}; }, 1000},
        {"two interleaved ranges",
         [](std::uint64_t j) { return static_cast<std::int64_t>(j / 2 + (j % 2 ? 100'000 : 0)); }, 1000},
        {"clock step back", [](std::uint64_t j) { return static_cast<std::int64_t>(j < 6000 ? j : j - 4000); }, 700},
        {"descending", [](std::uint64_t j) { return -static_cast<std::int64_t>(j / 3); }, 500},
        {"random with ties", [&](std::uint64_t) { return static_cast<std::int64_t>(rng() % 500); }, 900},
    };
    for (const Case& c : cases) {
        GlobalIndex index;
        index.create_tab("errors");
        index.switch_tab("errors");
        index.set_filter({LogLevel::Error}, {});
        index.switch_tab("default");
        std::vector<IndexEntry> all;
        for (std::uint64_t j = 0; j < 12'000; j += c.batch) {
            std::vector<IndexEntry> batch;
            for (std::uint64_t k = j; k < std::min<std::uint64_t>(12'000, j + c.batch); ++k)
                batch.push_back(entry(1, k, c.ts(k)));
            const PreparedBatch prepared = prepare_batch(batch);
            // The batch's own order is the sorted one, and no order is kept when it is already so.
            std::vector<IndexEntry> sorted = batch;
            std::sort(sorted.begin(), sorted.end(), time_less);
            std::vector<std::uint64_t> order;
            for (std::uint32_t i : prepared.time_order) order.push_back(batch[i].seq);
            if (std::is_sorted(batch.begin(), batch.end(), time_less))
                EXPECT_TRUE(prepared.time_order.empty()) << c.name;
            else
                EXPECT_EQ(order, seqs_of(sorted)) << c.name;
            index.push_prepared(prepared);
            all.insert(all.end(), batch.begin(), batch.end());
        }
        std::sort(all.begin(), all.end(), time_less);
        EXPECT_EQ(seqs_of(index.get_window_entries(0, all.size())), seqs_of(all)) << c.name;
        std::vector<IndexEntry> errors;
        std::copy_if(all.begin(), all.end(), std::back_inserter(errors),
                     [](const IndexEntry& e) { return e.level == LogLevel::Error; });
        index.switch_tab("errors");
        EXPECT_EQ(seqs_of(index.get_window_entries(0, all.size())), seqs_of(errors)) << c.name;
        // The histogram's level counts kept with the blocks agree with the entries.
        std::uint32_t counted = 0;
        for (const auto& bucket : index.histogram_snapshot().count(7))
            counted += bucket.counts[static_cast<std::size_t>(LogLevel::Error)];
        EXPECT_EQ(counted, errors.size()) << c.name;
    }
}

// Seqs out of batch order (two sources' entries in one batch) still find their entries.
TEST(BatchAppend, SeqsOutOfBatchOrderAreFound) {
    GlobalIndex index;
    index.push_batch(std::vector{entry(1, 4, 1), entry(2, 1, 2), entry(1, 6, 3), entry(2, 0, 4)});
    index.push_batch(std::vector{entry(1, 5, 0), entry(2, 2, 9)});
    const std::vector<std::uint64_t> asked{0, 1, 2, 4, 5, 6, 3};
    EXPECT_EQ(seqs_of(index.index().get_by_seqs(asked)), (std::vector<std::uint64_t>{0, 1, 2, 4, 5, 6}));
    EXPECT_EQ(index.source_entry_count(id(1)), 3u);
    EXPECT_EQ(index.source_entry_count(id(2)), 3u);
}

std::vector<std::string> fields_of(const std::vector<IndexEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(e.source_id.to_string() + " " + std::to_string(e.seq) + " " + std::to_string(e.start_offset) + " " +
                      std::to_string(e.end_offset) + " " + std::to_string(e.timestamp_ms) + " " +
                      std::to_string(static_cast<int>(e.level)) + " " + std::to_string(e.signature));
    return out;
}

// A batch prepared before its numbers were known (numbered later) and appended in parts gives
// what the whole batch, numbered up front, gives: the same entries, time order and lookups.
TEST(BatchAppend, ABatchNumberedLateAndAppendedInPartsIsTheWholeBatch) {
    std::mt19937_64 rng(5);
    std::vector<IndexEntry> local;
    for (std::uint64_t i = 0; i < 300; ++i) {
        const auto source = static_cast<std::uint8_t>(i < 120 ? 1 : i < 200 ? 2 : 1);
        local.push_back(entry(source, i, static_cast<std::int64_t>(rng() % 50)));
    }
    std::vector<IndexEntry> numbered = local;
    for (auto& e : numbered) e.seq += 1000;

    GlobalIndex whole;
    whole.push_batch(numbered);
    for (const std::vector<std::size_t>& cuts : {std::vector<std::size_t>{}, {17}, {120, 121}, {60, 150, 299}}) {
        GlobalIndex parts;
        PreparedBatch batch = prepare_batch(local);
        number_prepared_from(batch, 1000);
        std::size_t at = 0;
        for (const std::size_t cut : cuts) {
            PreparedBatch rest = split_prepared(batch, cut - at);
            parts.push_prepared(batch);
            batch = std::move(rest);
            at = cut;
        }
        parts.push_prepared(batch);
        EXPECT_EQ(fields_of(parts.get_window_entries(0, 1000)), fields_of(whole.get_window_entries(0, 1000)))
            << cuts.size();
        EXPECT_EQ(parts.source_entry_count(id(2)), 80u);
    }
}

// The seq lookup of a list that stayed in seq order, then of one whose appends left it (a source
// that appends entries numbered before another's), and after a source's removal.
TEST(BatchAppend, SeqLookupsHoldOnceAppendsLeaveSeqOrder) {
    GlobalIndex index;
    const auto batch_of = [](std::uint8_t source, std::uint64_t from, std::uint64_t to) {
        std::vector<IndexEntry> batch;
        for (std::uint64_t s = from; s < to; ++s) batch.push_back(entry(source, s, static_cast<std::int64_t>(s)));
        return batch;
    };
    std::vector<std::uint64_t> asked;
    for (std::uint64_t s = 0; s < 260; ++s) asked.push_back(s);
    index.push_batch(batch_of(1, 0, 100));
    index.push_batch(batch_of(2, 200, 250));
    EXPECT_EQ(seqs_of(index.index().get_by_seqs(asked)).size(), 150u);
    index.push_batch(batch_of(1, 100, 150));
    index.push_batch(batch_of(2, 250, 260));
    std::vector<std::uint64_t> expected;
    for (std::uint64_t s = 0; s < 260; ++s)
        if (s < 150 || s >= 200) expected.push_back(s);
    EXPECT_EQ(seqs_of(index.index().get_by_seqs(asked)), expected);
    EXPECT_EQ(index.index().position_of_seq(100), std::optional<std::size_t>(150));

    index.remove_source(id(2));
    expected.resize(150);
    EXPECT_EQ(seqs_of(index.index().get_by_seqs(asked)), expected);
}

// A snapshot taken before an append, whether the append lands after everything or inside blocks
// the snapshot shares, keeps what it saw.
TEST(BatchAppend, SnapshotsTakenBeforeAnAppendDoNotSeeIt) {
    GlobalIndex index;
    std::vector<IndexEntry> first;
    for (std::uint64_t j = 0; j < 10'000; ++j) first.push_back(entry(1, j, static_cast<std::int64_t>(j * 2)));
    index.push_batch(first);
    const HistogramSnapshot histogram = index.histogram_snapshot();
    const SearchSnapshot search = index.search_snapshot();
    std::vector<std::uint32_t> seen;
    for (const auto& block : histogram.positions.blocks) seen.insert(seen.end(), block->items.begin(), block->items.end());

    std::vector<IndexEntry> later, among;
    for (std::uint64_t j = 0; j < 3000; ++j) later.push_back(entry(1, 10'000 + j, static_cast<std::int64_t>(30'000 + j)));
    for (std::uint64_t j = 0; j < 5000; ++j) among.push_back(entry(1, 13'000 + j, static_cast<std::int64_t>(j * 4 + 1)));
    index.push_batch(later);
    index.push_batch(among);

    std::vector<std::uint32_t> still;
    for (const auto& block : histogram.positions.blocks) still.insert(still.end(), block->items.begin(), block->items.end());
    EXPECT_EQ(histogram.positions.size, 10'000u);
    EXPECT_EQ(still, seen);
    EXPECT_EQ(search.entries.size(), 10'000u);
    EXPECT_EQ(search.entries.at(9'999).seq, 9'999u);
    EXPECT_EQ(index.histogram_snapshot().positions.size, 18'000u);
}

// Batches that end just short of a segment, cross one, or span several, with segments made
// ready ahead, without, and after a removal's compaction rebuilt the store: every entry stands
// where it was appended.
TEST(BatchAppend, BatchesAcrossSegmentBoundaries) {
    SharedIndex shared;
    const std::vector<std::size_t> sizes{kSegmentSize - 6, 10, 1, 2 * kSegmentSize + 7, kSegmentSize - 12, 5, 3};
    std::uint64_t seq = 0;
    std::vector<IndexEntry> expected;
    for (std::size_t round = 0; round < sizes.size(); ++round) {
        std::vector<IndexEntry> batch;
        for (std::size_t k = 0; k < sizes[round]; ++k, ++seq)
            batch.push_back(entry(round == 2 ? 2 : 1, seq, static_cast<std::int64_t>(seq)));
        if (round % 2 == 0) shared.reserve_room(batch.size());
        const PreparedBatch prepared = prepare_batch(batch);
        shared.lock()->push_prepared(prepared);
        expected.insert(expected.end(), batch.begin(), batch.end());
    }
    auto check = [&](const GlobalIndex& index) {
        ASSERT_EQ(index.index().size(), expected.size());
        for (std::size_t p = 0; p < expected.size(); ++p) {
            const IndexEntry got = index.index().at(p);
            ASSERT_EQ(got.seq, expected[p].seq) << p;
            ASSERT_EQ(got.source_id, expected[p].source_id) << p;
            ASSERT_EQ(got.start_offset, expected[p].start_offset) << p;
            ASSERT_EQ(got.end_offset, expected[p].end_offset) << p;
        }
        EXPECT_EQ(index.total_count(), expected.size());
    };
    check(*shared.lock());
    shared.reserve_room(kSegmentSize);
    shared.lock()->remove_source(id(2));
    EXPECT_TRUE(shared.compact());
    std::erase_if(expected, [](const IndexEntry& e) { return e.source_id == id(2); });
    check(*shared.lock());
}

}  // namespace
}  // namespace trawlex::storage
