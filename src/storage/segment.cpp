/*
 * Maps one block of anonymous memory per segment, holding the entries followed by their levels.
 * The constructor aligns it for huge pages, populate brings its pages in ahead of use, and the
 * destructor unmaps both arrays at once.
 */
#include "storage/segment.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

#ifndef MADV_POPULATE_WRITE
// For system headers that lack the constant; a kernel that does not know it fails the call, and
// populate falls back to writing.
#define MADV_POPULATE_WRITE 23
#endif

namespace trawlex::storage {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kSegmentBytes = kSegmentSize * (sizeof(CompactEntry) + sizeof(types::LogLevel));
}  // namespace

Segment::Segment() {
    // Over-map by one huge page to start the segment on a huge-page boundary.
    void* raw = mmap(nullptr, kSegmentBytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    // If the mapping starts 1 MiB past a boundary, 1 MiB is given back here and the other 1 MiB of
    // the surplus at the far end.
    if (aligned > start) munmap(raw, aligned - start);
    const std::uintptr_t end = aligned + kSegmentBytes;
    const std::uintptr_t mapped_end = start + kSegmentBytes + kHugePage;
    if (mapped_end > end) munmap(reinterpret_cast<void*>(end), mapped_end - end);
    madvise(reinterpret_cast<void*>(aligned), kSegmentBytes, MADV_HUGEPAGE);
    items = reinterpret_cast<CompactEntry*>(aligned);
    levels = reinterpret_cast<types::LogLevel*>(items + kSegmentSize);
}

Segment::~Segment() { munmap(items, kSegmentBytes); }

void Segment::populate() {
    if (madvise(items, kSegmentBytes, MADV_POPULATE_WRITE) == 0) return;
    // Older kernels: one write a page does the same.
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    auto* bytes = reinterpret_cast<volatile unsigned char*>(items);
    // This overwrites a byte in each page with zero, so populate must run before any entries are
    // stored.
    for (std::size_t at = 0; at < kSegmentBytes; at += page) bytes[at] = 0;
}

}  // namespace trawlex::storage
