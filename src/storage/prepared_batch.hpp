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
// `storage` is a list whose room the stored entries may take.
PreparedBatch prepare_batch(std::span<const types::IndexEntry> batch, std::vector<CompactEntry> storage = {});

// For a batch prepared before its numbers were known, with seqs 0, 1, ... in batch order (one
// source's entries in file order): numbers them from `first` on. Those beyond the stored form's
// range are refused and logged, as prepare_batch refuses them.
void number_prepared_from(PreparedBatch& batch, std::uint64_t first);

// Moves the entries from `at` on out of `batch` into a batch of their own, each part with its own
// time order, so that a batch can be appended in parts.
PreparedBatch split_prepared(PreparedBatch& batch, std::size_t at);

}  // namespace trawlex::storage
