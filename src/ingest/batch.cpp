#include "ingest/batch.hpp"

namespace trawlex::ingest {

std::uint64_t BatchAppender::append_entries(std::vector<types::IndexEntry> batch, storage::SharedIndex& index) {
    auto locked = index.lock();
    locked->push_batch(batch);
    return locked->total_count();
}

}  // namespace trawlex::ingest
