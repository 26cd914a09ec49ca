#pragma once
// A tab's filter and its time-ordered view of the entry list.

#include "base/uuid.hpp"
#include "storage/compact_entry.hpp"
#include "storage/ordered_positions.hpp"
#include "types/index_entry.hpp"
#include "types/log_level.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <unordered_set>
#include <vector>

namespace trawlex::storage {

using SourceIdSet = std::unordered_set<base::Uuid, base::UuidHash>;
using LevelSet = std::set<types::LogLevel>;

struct ViewFilter {
    std::optional<std::int64_t> start_ms;  // inclusive
    std::optional<std::int64_t> end_ms;    // inclusive
    LevelSet levels;                       // empty: every level
    SourceIdSet sources;                   // empty: every source

    bool passes(const types::IndexEntry& entry) const;
    // Lets everything through. The page names every level rather than none: such a view shares
    // the index's own time order instead of keeping a copy of it.
    bool is_open() const {
        return !start_ms && !end_ms && (levels.empty() || levels.size() == types::kLevelCount) && sources.empty();
    }
};

// The filter in a form that tests stored entries by ordinal, without the source id.
class CompiledFilter {
public:
    CompiledFilter(const ViewFilter& filter, const std::vector<base::Uuid>& source_table);
    bool passes(const CompactEntry& e) const {
        if (levels_ && !(levels_ & (1u << static_cast<unsigned>(e.level())))) return false;
        if (restrict_sources_ && (e.ordinal() >= ordinals_.size() || !ordinals_[e.ordinal()])) return false;
        return e.timestamp_ms >= start_ && e.timestamp_ms <= end_;
    }
    bool passes_level(types::LogLevel level) const {
        return !levels_ || (levels_ & (1u << static_cast<unsigned>(level)));
    }
    bool passes_time(std::int64_t timestamp_ms) const { return timestamp_ms >= start_ && timestamp_ms <= end_; }
    bool restricts_sources() const { return restrict_sources_; }
    bool selects_ordinal(std::uint32_t ordinal) const { return ordinal < ordinals_.size() && ordinals_[ordinal]; }
    // Whether a block of the time order holds none, all or some entries that pass, from its
    // level counts and its first and last timestamps.
    BlockCover cover(const PositionBlock& block, std::int64_t first_ms, std::int64_t last_ms) const;

private:
    unsigned levels_ = 0;
    bool restrict_sources_ = false;
    std::vector<bool> ordinals_;
    std::int64_t start_;
    std::int64_t end_;
};

// A view with an open filter shares the index's own time order instead of keeping a copy.
struct TabView {
    ViewFilter filter;
    std::optional<OrderedPositions> own;
};

}  // namespace trawlex::storage
