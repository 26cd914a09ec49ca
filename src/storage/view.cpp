/*
 * Decides which entries a view shows, either one at a time from the filter itself or, once
 * compiled against the source table, by level mask and ordinal, with whole blocks judged from
 * their summaries.
 */
#include "storage/view.hpp"

#include <limits>

namespace trawlex::storage {

bool ViewFilter::passes(const types::IndexEntry& entry) const {
    if (!levels.empty() && !levels.contains(entry.level)) return false;
    if (!sources.empty() && !sources.contains(entry.source_id)) return false;
    if (start_ms && entry.timestamp_ms < *start_ms) return false;
    if (end_ms && entry.timestamp_ms > *end_ms) return false;
    return true;
}

// Absent time bounds become the widest values, so the time tests need no special case. Sources are
// resolved once: an ordinal added to the table later fails a source-restricted filter until it is
// compiled again.
CompiledFilter::CompiledFilter(const ViewFilter& filter, const std::vector<base::Uuid>& source_table)
    : start_(filter.start_ms.value_or(std::numeric_limits<std::int64_t>::min())),
      end_(filter.end_ms.value_or(std::numeric_limits<std::int64_t>::max())) {
    for (types::LogLevel l : filter.levels) levels_ |= 1u << static_cast<unsigned>(l);
    if (!filter.sources.empty()) {
        restrict_sources_ = true;
        ordinals_.assign(source_table.size(), false);
        for (std::size_t i = 0; i < source_table.size(); ++i) ordinals_[i] = filter.sources.contains(source_table[i]);
    }
}

BlockCover CompiledFilter::cover(const PositionBlock& block, std::int64_t first_ms, std::int64_t last_ms) const {
    if (last_ms < start_ || first_ms > end_) return BlockCover::none;
    std::size_t passing_levels = block.items.size();
    if (levels_) {
        passing_levels = 0;
        for (std::size_t l = 0; l < block.level_counts.size(); ++l)
            if (levels_ & (1u << l)) passing_levels += block.level_counts[l];
        if (passing_levels == 0) return BlockCover::none;
    }
    const bool all_in_time = first_ms >= start_ && last_ms <= end_;
    if (!all_in_time) return BlockCover::some;
    // Level counts say nothing about sources, so a source restriction rules out `all`. Without
    // one, a block of 100 entries inside the time range is `all` if 100 pass by level,
    // `some_in_time` if 30 do.
    return !restrict_sources_ && passing_levels == block.items.size() ? BlockCover::all : BlockCover::some_in_time;
}

}  // namespace trawlex::storage
