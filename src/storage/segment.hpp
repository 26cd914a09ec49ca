#pragma once
// A fixed-size block of stored entries in mapped memory.

#include "storage/compact_entry.hpp"

#include <cstddef>

namespace trawlex::storage {

inline constexpr unsigned kSegmentShift = 16;
inline constexpr std::size_t kSegmentSize = std::size_t{1} << kSegmentShift;

// Uninitialised: pages are touched only as entries arrive unless populated ahead, and huge pages
// are asked for where the system allows them (a first touch of a page is dear in a VM). Beside the
// entries, each one's level in a byte of its own: a level filter over the whole list then reads a
// byte an entry instead of the entry's cache line.
struct Segment {
    Segment();
    ~Segment();
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;
    // Touches every page now, so that writes into the segment fault no more.
    void populate();
    CompactEntry* items;
    types::LogLevel* levels;
};

}  // namespace trawlex::storage
