#pragma once
// Appends a source's finished entries to the global index under one lock.

#include "storage/prepared_batch.hpp"
#include "storage/shared_index.hpp"
#include "types/index_entry.hpp"

#include <cstdint>
#include <vector>

namespace trawlex::ingest {

// The batch is sorted and put in its stored form, and the index's next segments made ready,
// before the lock is taken: the lock covers only the copy into the index and the merges.
struct BatchAppender {
    // The active view's length after the append; send it after the lock is released.
    static std::uint64_t append_entries(std::vector<types::IndexEntry> batch, storage::SharedIndex& index);
    // The same in two steps, for callers that prepare batches on other threads than the one
    // that appends them in order.
    static storage::PreparedBatch prepare(std::vector<types::IndexEntry> batch);
    static std::uint64_t append_prepared(const storage::PreparedBatch& batch, storage::SharedIndex& index);
};

}  // namespace trawlex::ingest
