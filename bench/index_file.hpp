#pragma once
// Indexes a whole file as a file source's initial read does: 1 MiB reads, lines split in the
// buffer, the line indexer, batches of 1000 appended to the shared index.

#include "storage/shared_index.hpp"

#include <cstdint>
#include <string>

namespace trawlex::bench {

struct IndexRun {
    double seconds = 0;
    std::uint64_t bytes = 0;
    std::uint64_t lines = 0;
};

IndexRun index_file(const std::string& path, storage::SharedIndex& index, const base::Uuid& source_id,
                    std::shared_ptr<std::atomic<std::uint64_t>> seq_counter);

}  // namespace trawlex::bench
