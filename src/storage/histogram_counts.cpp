#include "storage/snapshot.hpp"

#include <algorithm>
#include <limits>

namespace trawlex::storage {

std::vector<HistogramCounts> HistogramSnapshot::count(std::uint64_t n) const {
    std::vector<HistogramCounts> buckets;
    if (n == 0 || positions.size == 0) return buckets;
    // The view is in time order: its ends are the smallest and the largest timestamp.
    const std::int64_t min = entries.compact(positions.blocks.front()->items.front()).timestamp_ms;
    const std::int64_t max = entries.compact(positions.blocks.back()->items.back()).timestamp_ms;
    std::uint64_t range = static_cast<std::uint64_t>(max) - static_cast<std::uint64_t>(min);
    if (range == 0) range = 1;
    const std::uint64_t width = std::max<std::uint64_t>(range / n, 1);

    buckets.resize(n);
    // Starts past the largest timestamp stay at it rather than wrap (a view ending near the end
    // of time with fewer milliseconds than buckets).
    const std::uint64_t room = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) -
                               static_cast<std::uint64_t>(min);
    for (std::uint64_t i = 0; i < n; ++i)
        buckets[i].start_ms = static_cast<std::int64_t>(static_cast<std::uint64_t>(min) + std::min(i * width, room));

    auto bucket_of = [&](std::int64_t ts) {
        const std::uint64_t offset = static_cast<std::uint64_t>(ts) - static_cast<std::uint64_t>(min);
        return std::min<std::uint64_t>(offset / width, n - 1);
    };
    for (const auto& block : positions.blocks) {
        const auto& items = block->items;
        const std::uint64_t first = bucket_of(entries.compact(items.front()).timestamp_ms);
        const std::uint64_t last = bucket_of(entries.compact(items.back()).timestamp_ms);
        if (first == last) {
            // The whole block falls into one bucket: its level counts are kept with it.
            for (std::size_t l = 0; l < types::kLevelCount; ++l) buckets[first].counts[l] += block->level_counts[l];
            continue;
        }
        for (std::uint32_t p : items) {
            const CompactEntry& e = entries.compact(p);
            ++buckets[bucket_of(e.timestamp_ms)].counts[static_cast<std::size_t>(e.level())];
        }
    }
    return buckets;
}

}  // namespace trawlex::storage
