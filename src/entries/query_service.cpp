/*
 * Answers a histogram request by checking the bucket count before the index is touched, counting
 * on a snapshot of the index, and copying each counted bucket's start and level counts into the
 * form callers receive.
 */
#include "entries/query_service.hpp"

#include "types/log_level.hpp"

#include <fmt/format.h>

namespace trawlex::entries {

base::Result<std::vector<HistogramBucket>> QueryService::histogram(std::uint64_t n) const {
    if (n == 0) return std::vector<HistogramBucket>{};
    // A count of 10000 passes and 10001 is refused, before any bucket is allocated.
    if (n > kMaxHistogramBuckets) {
        return base::make_error(fmt::format("bucket count must be at most {}", kMaxHistogramBuckets));
    }
    // Counting runs on the snapshot, after the lock is released.
    const storage::HistogramSnapshot snapshot = index_->lock()->histogram_snapshot();

    using types::LogLevel;
    // The level's numeric value is the index into counts, so the enum's order and the array's
    // layout must change together.
    auto count_of = [](const storage::HistogramCounts& c, LogLevel level) {
        return c.counts[static_cast<std::size_t>(level)];
    };
    std::vector<HistogramBucket> buckets;
    const std::vector<storage::HistogramCounts> counted = snapshot.count(n);
    buckets.reserve(counted.size());
    for (const auto& c : counted) {
        HistogramBucket b;
        b.timestamp_ms = c.start_ms;
        b.trace = count_of(c, LogLevel::Trace);
        b.debug = count_of(c, LogLevel::Debug);
        b.info = count_of(c, LogLevel::Info);
        b.warn = count_of(c, LogLevel::Warn);
        b.error = count_of(c, LogLevel::Error);
        b.fatal = count_of(c, LogLevel::Fatal);
        b.unknown = count_of(c, LogLevel::Unknown);
        buckets.push_back(b);
    }
    return buckets;
}

}  // namespace trawlex::entries
