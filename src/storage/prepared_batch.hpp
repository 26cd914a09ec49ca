#pragma once
// A batch made ready for the index before its lock is taken: the entries in their stored form
// and the batch's own time order, so that the locked append only copies and merges.

#include "base/uuid.hpp"
#include "storage/compact_entry.hpp"
#include "types/index_entry.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace trawlex::storage {

struct PreparedBatch {
    struct SourceRun {
        base::Uuid source;
        std::uint32_t end;  // one past the run's last entry
    };
    std::vector<CompactEntry> entries;  // batch order; the source ordinal is filled in on append
    std::vector<SourceRun> runs;        // consecutive entries of one source
    // Batch indices by (timestamp, seq); empty when batch order is already that order.
    std::vector<std::uint32_t> time_order;
    // Batch indices by seq; empty when batch order is already that order.
    std::vector<std::uint32_t> seq_order;

    std::size_t size() const { return entries.size(); }
};

// Entries whose seq does not fit the stored form are refused here and logged.
PreparedBatch prepare_batch(std::span<const types::IndexEntry> batch);

}  // namespace trawlex::storage
