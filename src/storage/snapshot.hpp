#pragma once
// Copies taken under the index lock and used after it is released.

#include "storage/catalog.hpp"
#include "storage/entry_store.hpp"
#include "storage/ordered_positions.hpp"
#include "types/log_level.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace trawlex::storage {

struct EntryReadSnapshot {
    PathMap paths;
    FormatMap formats;
};

struct SearchSnapshot {
    EntrySnapshot entries;
    PathMap paths;
    FormatMap formats;
};

struct HistogramCounts {
    std::int64_t start_ms = 0;
    std::array<std::uint32_t, types::kLevelCount> counts{};  // by LogLevel value
};

struct HistogramSnapshot {
    PositionsSnapshot positions;  // the active view, in time order; empty without a view
    EntrySnapshot entries;

    // n equal-width buckets from the view's first to its last timestamp, the last bucket taking
    // the remainder; empty for n = 0 or an empty view.
    std::vector<HistogramCounts> count(std::uint64_t n) const;
};

}  // namespace trawlex::storage
