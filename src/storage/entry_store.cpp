#include "storage/entry_store.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace trawlex::storage {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kSegmentBytes = kSegmentSize * sizeof(CompactEntry);
}  // namespace

Segment::Segment() {
    // Over-map by one huge page to start the segment on a huge-page boundary.
    void* raw = mmap(nullptr, kSegmentBytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > start) munmap(raw, aligned - start);
    const std::uintptr_t end = aligned + kSegmentBytes;
    const std::uintptr_t mapped_end = start + kSegmentBytes + kHugePage;
    if (mapped_end > end) munmap(reinterpret_cast<void*>(end), mapped_end - end);
    madvise(reinterpret_cast<void*>(aligned), kSegmentBytes, MADV_HUGEPAGE);
    items = reinterpret_cast<CompactEntry*>(aligned);
}

Segment::~Segment() { munmap(items, kSegmentBytes); }

CompactEntry make_compact(const types::IndexEntry& e, std::uint32_t ordinal) {
    const std::uint64_t length =
        e.end_offset > e.start_offset ? std::min<std::uint64_t>(e.end_offset - e.start_offset, kMaxLength) : 0;
    CompactEntry c;
    c.start_offset = e.start_offset;
    c.timestamp_ms = e.timestamp_ms;
    c.signature = e.signature;
    c.seq_and_ordinal = (e.seq & kMaxSeq) | (std::uint64_t{ordinal} << kSeqBits);
    c.length_and_level = (static_cast<std::uint32_t>(length) << kLevelBits) | static_cast<std::uint32_t>(e.level);
    return c;
}

types::IndexEntry expand(const CompactEntry& e, const base::Uuid& source) {
    types::IndexEntry out;
    out.source_id = source;
    out.start_offset = e.start_offset;
    out.end_offset = e.start_offset + e.length();
    out.seq = e.seq();
    out.timestamp_ms = e.timestamp_ms;
    out.signature = e.signature;
    out.level = e.level();
    return out;
}

types::IndexEntry EntrySnapshot::at(std::size_t pos) const {
    const CompactEntry& e = compact(pos);
    return expand(e, source_of(e));
}

types::IndexEntry EntryStore::at(std::size_t pos) const {
    const CompactEntry& e = compact(pos);
    return expand(e, source_of(e));
}

void EntryStore::append(const CompactEntry& e) {
    if (size_ == segments_.size() * kSegmentSize) segments_.push_back(std::make_shared<Segment>());
    segments_.back()->items[size_ & (kSegmentSize - 1)] = e;
    ++size_;
}

std::optional<std::uint32_t> EntryStore::find_ordinal(const base::Uuid& id) const {
    const auto& table = *sources_;
    for (std::size_t i = table.size(); i-- > 0;)
        if (table[i] == id) return static_cast<std::uint32_t>(i);
    return std::nullopt;
}

std::optional<std::uint32_t> EntryStore::ordinal_for(const base::Uuid& id) {
    if (auto found = find_ordinal(id)) return found;
    if (sources_->size() > kMaxOrdinal) return std::nullopt;
    // Copied, not grown in place: snapshots share the old table.
    auto grown = std::make_shared<SourceTable>(*sources_);
    grown->push_back(id);
    sources_ = std::move(grown);
    return static_cast<std::uint32_t>(sources_->size() - 1);
}

EntrySnapshot EntryStore::snapshot() const {
    EntrySnapshot s;
    s.segments_.assign(segments_.begin(), segments_.end());
    s.sources_ = sources_;
    s.size_ = size_;
    return s;
}

}  // namespace trawlex::storage
