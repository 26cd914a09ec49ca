/*
 * Packs index entries into compact records and keeps them in fixed-size segments beside a table of
 * sources. A record names its source by an ordinal into that table, and reading it back looks the
 * id up again. Segments and table are shared with snapshots, so appends fill slots past a
 * snapshot's size and a table change swaps in a copy.
 */
#include "storage/entry_store.hpp"

#include <algorithm>
#include <cstdint>
#include <new>

namespace trawlex::storage {

CompactEntry make_compact(const types::IndexEntry& e, std::uint32_t ordinal) {
    // An end at or before the start gives length 0 instead of wrapping round.
    const std::uint64_t length =
        e.end_offset > e.start_offset ? std::min<std::uint64_t>(e.end_offset - e.start_offset, kMaxLength) : 0;
    CompactEntry c;
    c.start_offset = e.start_offset;
    c.timestamp_ms = e.timestamp_ms;
    c.signature = e.signature;
    c.seq_and_ordinal = (e.seq & kMaxSeq) | (std::uint64_t{ordinal} << kSeqBits);
    // Length 100 with level 3 is stored as 100 * 8 + 3 = 803.
    c.length_and_level = (static_cast<std::uint32_t>(length) << kLevelBits) | static_cast<std::uint32_t>(e.level);
    return c;
}

types::IndexEntry expand(const CompactEntry& e, const base::Uuid& source) {
    types::IndexEntry out;
    out.source_id = source;
    out.start_offset = e.start_offset;
    // Rebuilt from the kept length, so a range that was cut or inverted does not get its original
    // end back.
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

void EntryStore::add_segment() {
    std::shared_ptr<Segment> s = pool_->take();
    segments_.push_back(s ? std::move(s) : std::make_shared<Segment>());
}

void EntryStore::append(const CompactEntry& e) {
    // Also true for an empty store, where both sides are 0, so back() below has a segment.
    if (size_ == segments_.size() * kSegmentSize) add_segment();
    segments_.back()->items[size_ & (kSegmentSize - 1)] = e;
    segments_.back()->levels[size_ & (kSegmentSize - 1)] = e.level();
    ++size_;
}

void EntryStore::append_run(const CompactEntry* entries, std::size_t n, std::uint32_t ordinal) {
    const std::uint64_t high = std::uint64_t{ordinal} << kSeqBits;
    while (n > 0) {
        if (size_ == segments_.size() * kSegmentSize) add_segment();
        const std::size_t at = size_ & (kSegmentSize - 1);
        // Fills the current segment before starting another: with 3 free slots and 5 entries, this
        // round takes 3 and the next 2.
        const std::size_t take = std::min(n, kSegmentSize - at);
        CompactEntry* out = segments_.back()->items + at;
        types::LogLevel* levels = segments_.back()->levels + at;
        for (std::size_t i = 0; i < take; ++i) {
            out[i] = entries[i];
            // Keeps the sequence number and overwrites whatever ordinal the entry came with.
            out[i].seq_and_ordinal = (entries[i].seq_and_ordinal & kMaxSeq) | high;
            levels[i] = entries[i].level();
        }
        entries += take;
        n -= take;
        size_ += take;
    }
    pool_->set_room(segments_.size() * kSegmentSize - size_);
}

std::optional<std::uint32_t> EntryStore::find_ordinal(const base::Uuid& id) const {
    const auto& table = *sources_;
    // Counting down with the test before the decrement lets the unsigned index reach 0 and handles
    // an empty table.
    for (std::size_t i = table.size(); i-- > 0;)
        if (table[i] == id) return static_cast<std::uint32_t>(i);
    return std::nullopt;
}

std::optional<std::uint32_t> EntryStore::ordinal_for(const base::Uuid& id) {
    if (auto found = find_ordinal(id)) return found;
    // Ordinals have 24 bits, so the table may hold 16777216 sources, retired ones included.
    if (sources_->size() > kMaxOrdinal) return std::nullopt;
    // Copied, not grown in place: snapshots share the old table.
    auto grown = std::make_shared<SourceTable>(*sources_);
    grown->push_back(id);
    sources_ = std::move(grown);
    return static_cast<std::uint32_t>(sources_->size() - 1);
}

// The slot is overwritten, not erased, so the ordinals in stored entries keep their meaning; older
// snapshots still see the id.
void EntryStore::retire(std::uint32_t ordinal) {
    auto changed = std::make_shared<SourceTable>(*sources_);
    (*changed)[ordinal] = kRetiredSource;
    sources_ = std::move(changed);
}

// The source table stays, and with it the ordinals already given out.
void EntryStore::clear() {
    segments_.clear();
    size_ = 0;
    pool_->set_room(0);
}

// The new segments stand in for the first `replaced` entries, and later arrivals are appended.
// With 10 old entries, 8 of them replaced by 5, positions 8 and 9 move to 5 and 6 and the size
// becomes 7. The segments must be just as many as `size` needs, because append writes into the
// last one.
void EntryStore::replace_prefix(std::vector<std::shared_ptr<Segment>> segments, std::size_t size,
                                std::size_t replaced) {
    std::vector<std::shared_ptr<Segment>> old = std::move(segments_);
    const std::size_t old_size = size_;
    segments_ = std::move(segments);
    size_ = size;
    for (std::size_t pos = replaced; pos < old_size; ++pos) append(slot(old, pos));
    pool_->set_room(segments_.size() * kSegmentSize - size_);
}

// Copies pointers to the segments, not the entries; the recorded size keeps later appends to the
// shared last segment out of view.
EntrySnapshot EntryStore::snapshot() const {
    EntrySnapshot s;
    s.segments_.assign(segments_.begin(), segments_.end());
    s.sources_ = sources_;
    s.size_ = size_;
    return s;
}

}  // namespace trawlex::storage
