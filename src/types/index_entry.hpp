#pragma once
#include "base/uuid.hpp"
#include "types/log_level.hpp"

#include <cstdint>
#include <type_traits>

namespace trawlex::types {

// One log entry as the index keeps it: no text, only where to find it and what to sort and
// filter by.
struct IndexEntry {
    base::Uuid source_id;
    std::uint64_t start_offset = 0;  // first byte of the entry's first line
    std::uint64_t end_offset = 0;    // one past the last byte of its last folded line
    std::uint64_t seq = 0;
    std::int64_t timestamp_ms = 0;
    std::uint64_t signature = 0;
    LogLevel level = LogLevel::Unknown;
};

static_assert(std::is_trivially_copyable_v<IndexEntry>);

}  // namespace trawlex::types
