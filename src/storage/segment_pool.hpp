#pragma once
// Entry segments made and touched ahead of need by the appending threads before they take the
// index lock: the kernel zeroes fresh pages on first touch, which then never happens while the
// lock is held.

#include "storage/segment.hpp"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace trawlex::storage {

class SegmentPool {
public:
    // Without the index lock: prepares segments until the room left in the store's last
    // segment and the prepared ones hold `entries` more with half a segment to spare.
    void reserve(std::size_t entries);
    // Under the index lock: a prepared segment, or null when there is none.
    std::unique_ptr<Segment> take();
    // Under the index lock: the room left in the store's last segment.
    void set_room(std::size_t entries);

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<Segment>> ready_;
    std::size_t room_ = 0;
    std::size_t preparing_ = 0;  // being made by reserve calls without the mutex
};

}  // namespace trawlex::storage
