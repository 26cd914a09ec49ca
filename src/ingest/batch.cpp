/*
 * One-call appends pass through the same two steps that callers may run apart, so the lock is
 * taken in one place.
 */
#include "ingest/batch.hpp"

namespace trawlex::ingest {

std::uint64_t BatchAppender::append_entries(std::vector<types::IndexEntry> batch, storage::SharedIndex& index) {
    return append_prepared(prepare(std::move(batch)), index);
}

storage::PreparedBatch BatchAppender::prepare(std::vector<types::IndexEntry> batch) {
    return storage::prepare_batch(batch);
}

std::uint64_t BatchAppender::append_prepared(const storage::PreparedBatch& batch, storage::SharedIndex& index) {
    index.reserve_room(batch.size());
    auto locked = index.lock();
    locked->push_prepared(batch);
    // Read while `locked` is still held, so no other append comes between push and count.
    return locked->total_count();
}

}  // namespace trawlex::ingest
