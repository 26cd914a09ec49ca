#pragma once
// Counts over the active tab's view: the level histogram.

#include "base/result.hpp"
#include "entries/histogram_bucket.hpp"
#include "storage/shared_index.hpp"

#include <cstdint>
#include <vector>

namespace trawlex::entries {

// Larger bucket counts are refused: the buckets are allocated in full before counting.
inline constexpr std::uint64_t kMaxHistogramBuckets = 10000;

class QueryService {
public:
    explicit QueryService(storage::SharedIndexPtr index) : index_(std::move(index)) {}

    // n equal-width time buckets over the active view, in ascending time order; empty for n = 0
    // or an empty view.
    base::Result<std::vector<HistogramBucket>> histogram(std::uint64_t n) const;

private:
    storage::SharedIndexPtr index_;
};

}  // namespace trawlex::entries
