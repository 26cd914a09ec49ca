/*
 * Tests ConcurrentMap, a sharded hash map, first on one thread and then under eight writers.
 * Stored values are reached through callbacks passed to with() and for_each(), while
 * insert_or_assign() and remove() hand the previous value back as an optional. The first tests
 * store unique_ptr, so the operations they use must move values and not copy them.
 */
#include "app/concurrent_map.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace trawlex::app {
namespace {

using Map = ConcurrentMap<std::string, std::unique_ptr<int>>;

TEST(ConcurrentMap, InsertReplaceRemoveHandBackTheOldValue) {
    Map map;
    EXPECT_EQ(map.insert_or_assign("a", std::make_unique<int>(1)), std::nullopt);
    auto replaced = map.insert_or_assign("a", std::make_unique<int>(2));
    // Checks the optional and then the pointer inside it, since the next line dereferences both.
    ASSERT_TRUE(replaced && *replaced);
    EXPECT_EQ(**replaced, 1);
    EXPECT_EQ(map.size(), 1u);

    auto removed = map.remove("a");
    ASSERT_TRUE(removed && *removed);
    EXPECT_EQ(**removed, 2);
    EXPECT_EQ(map.remove("a"), std::nullopt);
    EXPECT_FALSE(map.contains("a"));
    EXPECT_EQ(map.size(), 0u);
}

TEST(ConcurrentMap, WithReachesOnlyPresentKeys) {
    Map map;
    map.insert_or_assign("a", std::make_unique<int>(1));
    EXPECT_TRUE(map.with("a", [](std::unique_ptr<int>& v) { *v += 10; }));
    bool called = false;
    EXPECT_FALSE(map.with("b", [&](std::unique_ptr<int>&) { called = true; }));
    EXPECT_FALSE(called);
    int seen = 0;
    map.with("a", [&](std::unique_ptr<int>& v) { seen = *v; });
    EXPECT_EQ(seen, 11);
}

TEST(ConcurrentMap, ShardCountIsAPowerOfTwo) {
    struct Case {
        std::size_t asked;
        std::size_t got;
    };
    // The request is rounded up to a power of two: 5 gives 8, 64 stays 64, and 0 still gives one
    // shard.
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{5, 8}, Case{64, 64}}) {
        EXPECT_EQ((ConcurrentMap<int, int>(c.asked).shard_count()), c.got) << c.asked;
    }
    const std::size_t fallback = ConcurrentMap<int, int>().shard_count();
    EXPECT_GE(fallback, 4u);
    // A power of two has one bit set, so 8 & 7 is 0, while 6 & 5 would be 4.
    EXPECT_EQ(fallback & (fallback - 1), 0u);
}

// Every key hashes alike: the map must still tell them apart.
struct SameHash {
    std::size_t operator()(int) const { return 7; }
};

TEST(ConcurrentMap, CollidingHashesStayDistinct) {
    ConcurrentMap<int, int, SameHash> map(8);
    // With every hash equal to 7, only key equality can separate these entries.
    for (int i = 0; i < 50; ++i) map.insert_or_assign(i, i * 2);
    EXPECT_EQ(map.size(), 50u);
    std::map<int, int> seen;
    map.for_each([&](const int& k, int& v) { seen[k] = v; });
    ASSERT_EQ(seen.size(), 50u);
    for (const auto& [k, v] : seen) EXPECT_EQ(v, k * 2);
}

TEST(ConcurrentMap, ConcurrentWritersAndUpdatersLoseNothing) {
    ConcurrentMap<int, int> map(4);
    constexpr int threads = 8;
    constexpr int keys = 1000;
    for (int k = 0; k < keys; ++k) map.insert_or_assign(k, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int k = 0; k < keys; ++k) {
                // All eight threads increment the same plain ints, so with() must give its
                // callback exclusive access; a lost update leaves a value below 8.
                map.with(k, [](int& v) { ++v; });
                // Each thread has its own key range: thread 0 writes 1000 to 1999 and thread 7
                // writes 8000 to 8999, clear of the shared keys 0 to 999.
                map.insert_or_assign(keys + t * keys + k, k);
                if (k % 2 == 0) map.remove(keys + t * keys + k);
            }
        });
    }
    for (auto& w : workers) w.join();
    // Each thread adds 1000 keys and removes the 500 with even k, so 1000 + 8 * 500 = 5000 remain.
    EXPECT_EQ(map.size(), std::size_t{keys + threads * keys / 2});
    for (int k = 0; k < keys; ++k) {
        // Stays -1 if with() does not find the key.
        int v = -1;
        map.with(k, [&](int& x) { v = x; });
        EXPECT_EQ(v, threads) << k;
    }
}

}  // namespace
}  // namespace trawlex::app
