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

}  // namespace trawlex::storage
