#include "storage/ordered_positions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace trawlex::storage {
namespace {

// Keys stand in for (timestamp, seq); position p has key keys[p].
struct Fixture {
    std::vector<std::uint64_t> keys;
    std::vector<types::LogLevel> levels;
    auto less() const {
        return [this](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; };
    }
    auto level_of() const {
        return [this](std::uint32_t p) { return levels[p]; };
    }
    std::uint32_t add(std::uint64_t key) {
        keys.push_back(key);
        levels.push_back(static_cast<types::LogLevel>(key % types::kLevelCount));
        return static_cast<std::uint32_t>(keys.size() - 1);
    }
};

std::vector<std::uint32_t> all(const OrderedPositions& list) {
    std::vector<std::uint32_t> out;
    list.for_each([&](std::uint32_t p) { out.push_back(p); });
    return out;
}

// Batches that land at the end, in the middle and at the front, in sizes around the block size,
// must leave the same order as sorting everything, with block level counts and ranks intact.
TEST(OrderedPositions, MergedBatchesMatchASortedList) {
    Fixture f;
    OrderedPositions list;
    std::mt19937_64 rng(7);
    std::vector<std::uint32_t> reference;
    std::uint64_t highest = 0;
    for (int round = 0; round < 90; ++round) {
        const std::size_t n = std::uniform_int_distribution<std::size_t>(0, 3000)(rng);
        std::vector<std::uint32_t> batch;
        for (std::size_t i = 0; i < n; ++i) {
            std::uint64_t key = 0;
            switch (round % 3) {
                case 0: key = (1'000'000 + round * 10'000) * 1000 + rng() % 100'000'000; break;  // after all
                case 1: key = highest + 1'000'000 - rng() % 2'000'000; break;  // around the last few
                default: key = (rng() % 1'000'000) * 1000 + rng() % 100'000'000; break;  // anywhere
            }
            // Unique like (timestamp, seq): the position breaks ties.
            batch.push_back(f.add(key * 1'000'000 + f.keys.size()));
        }
        for (std::uint32_t p : batch) highest = std::max(highest, f.keys[p] / 1'000'000);
        std::sort(batch.begin(), batch.end(), f.less());
        list.merge(batch, f.less(), f.level_of());
        reference.insert(reference.end(), batch.begin(), batch.end());
    }
    std::sort(reference.begin(), reference.end(), f.less());
    ASSERT_EQ(all(list), reference);
    ASSERT_EQ(list.size(), reference.size());

    std::array<std::uint32_t, types::kLevelCount> counted{};
    for (const auto& block : list.snapshot().blocks)
        for (std::size_t l = 0; l < types::kLevelCount; ++l) counted[l] += block->level_counts[l];
    std::array<std::uint32_t, types::kLevelCount> expected{};
    for (std::uint32_t p : reference) ++expected[static_cast<std::size_t>(f.levels[p])];
    EXPECT_EQ(counted, expected);

    for (std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{2047}, std::size_t{2048},
                               reference.size() / 2, reference.size() - 1}) {
        std::vector<std::uint32_t> window;
        list.slice(offset, 100, window);
        const std::size_t end = std::min(reference.size(), offset + 100);
        EXPECT_EQ(window, std::vector<std::uint32_t>(reference.begin() + offset, reference.begin() + end)) << offset;
    }
}

// Interleaved sources: small batches landing just before the end, with snapshots between them
// (so blocks are copied before they are written). Blocks keep their order and hold no more room
// than their items or one block size, whichever is larger.
TEST(OrderedPositions, BlocksMergedIntoFromTheMiddleHoldNoSpareRoom) {
    Fixture f;
    OrderedPositions list;
    std::vector<PositionsSnapshot> held;
    std::vector<std::uint32_t> reference;
    for (std::uint64_t round = 0; round < 400; ++round) {
        // Two sources a little apart in time: one batch at the end, one among its latest items.
        for (std::uint64_t lag : {0ull, 300ull}) {
            std::vector<std::uint32_t> batch;
            for (std::uint64_t i = 0; i < 64; ++i) batch.push_back(f.add(((round * 64 + i) * 4 + 4000 - lag * 4) * 2 + lag));
            list.merge(batch, f.less(), f.level_of());
            reference.insert(reference.end(), batch.begin(), batch.end());
        }
        if (round % 3 == 0) held.push_back(list.snapshot());
        if (held.size() > 4) held.erase(held.begin());
    }
    std::sort(reference.begin(), reference.end(), f.less());
    ASSERT_EQ(all(list), reference);
    std::size_t room = 0, items = 0;
    for (const auto& block : list.snapshot().blocks) {
        EXPECT_LE(block->items.capacity(), std::max(block->items.size(), OrderedPositions::kBlockSize));
        room += block->items.capacity();
        items += block->items.size();
    }
    EXPECT_LT(room, items + 2 * OrderedPositions::kBlockSize);
}

TEST(OrderedPositions, SnapshotKeepsItsBlocksWhileTheListChanges) {
    Fixture f;
    OrderedPositions list;
    std::vector<std::uint32_t> first;
    for (int i = 0; i < 5000; ++i) first.push_back(f.add(i * 2));
    list.merge(first, f.less(), f.level_of());
    const PositionsSnapshot snap = list.snapshot();
    std::vector<std::uint32_t> middle{f.add(1), f.add(4001)};
    list.merge(middle, f.less(), f.level_of());

    std::vector<std::uint32_t> seen;
    for (const auto& block : snap.blocks) seen.insert(seen.end(), block->items.begin(), block->items.end());
    EXPECT_EQ(seen, first);
    EXPECT_EQ(snap.size, 5000u);
    EXPECT_EQ(list.size(), 5002u);
}

TEST(OrderedPositions, PartitionPointFindsTheFirstNotBefore) {
    Fixture f;
    OrderedPositions list;
    std::vector<std::uint32_t> ps;
    for (int i = 0; i < 10'000; ++i) ps.push_back(f.add(i * 10));
    list.merge(ps, f.less(), f.level_of());
    for (std::uint64_t key : {0ull, 5ull, 10ull, 40'990ull, 99'990ull}) {
        const std::uint32_t* at = list.partition_point([&](std::uint32_t p) { return f.keys[p] < key; });
        ASSERT_NE(at, nullptr);
        EXPECT_EQ(f.keys[*at], (key + 9) / 10 * 10);
    }
    EXPECT_EQ(list.partition_point([&](std::uint32_t p) { return f.keys[p] < 99'991; }), nullptr);
}

}  // namespace
}  // namespace trawlex::storage
