/*
 * Tops up a stock of populated segments so that take, called under the index lock, only pops one;
 * the mutex is released while segments are made.
 */
#include "storage/segment_pool.hpp"

namespace trawlex::storage {

void SegmentPool::reserve(std::size_t entries) {
    std::size_t missing = 0;
    {
        std::lock_guard guard(mutex_);
        const std::size_t want = entries + kSegmentSize / 2;
        const std::size_t have = room_ + (ready_.size() + preparing_) * kSegmentSize;
        if (want <= have) return;
        // Rounds up: 40000 entries wanted with room for 10000 and no segments leaves 72768 - 10000
        // = 62768, so one segment. Counting it in preparing_ before unlocking keeps a concurrent
        // reserve from making it again.
        missing = (want - have + kSegmentSize - 1) / kSegmentSize;
        preparing_ += missing;
    }
    std::vector<std::unique_ptr<Segment>> made;
    made.reserve(missing);
    for (std::size_t i = 0; i < missing; ++i) {
        made.push_back(std::make_unique<Segment>());
        made.back()->populate();
    }
    std::lock_guard guard(mutex_);
    preparing_ -= missing;
    for (auto& s : made) ready_.push_back(std::move(s));
}

std::unique_ptr<Segment> SegmentPool::take() {
    std::lock_guard guard(mutex_);
    if (ready_.empty()) return nullptr;
    auto s = std::move(ready_.back());
    ready_.pop_back();
    return s;
}

void SegmentPool::set_room(std::size_t entries) {
    std::lock_guard guard(mutex_);
    room_ = entries;
}

}  // namespace trawlex::storage
