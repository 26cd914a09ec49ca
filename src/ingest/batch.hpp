#pragma once
// Appends a source's finished entries to the global index under one lock.

#include "storage/shared_index.hpp"
#include "types/index_entry.hpp"

#include <cstdint>
#include <vector>

namespace trawlex::ingest {

struct BatchAppender {
    // The active view's length after the append; send it after the lock is released.
    static std::uint64_t append_entries(std::vector<types::IndexEntry> batch, storage::SharedIndex& index);
};

}  // namespace trawlex::ingest
