#pragma once
// The global entry list in append order: fixed-size segments that are only ever appended to, so
// a snapshot shares them without copying and never sees a later append.

#include "base/uuid.hpp"
#include "storage/compact_entry.hpp"
#include "storage/segment.hpp"
#include "storage/segment_pool.hpp"
#include "types/index_entry.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace trawlex::storage {

using SourceTable = std::vector<base::Uuid>;  // ordinal -> source id

// The id a removed source's ordinal takes (all bits set, which no random id has): its entries
// belong to no source that the catalog, a filter or a search knows.
inline const base::Uuid kRetiredSource = [] {
    base::Uuid id;
    id.bytes.fill(0xff);
    return id;
}();

// The entry at a list position, in segments held by any kind of pointer.
template <class SegmentPtr>
const CompactEntry& slot(const std::vector<SegmentPtr>& segments, std::size_t pos) {
    return segments[pos >> kSegmentShift]->items[pos & (kSegmentSize - 1)];
}
template <class SegmentPtr>
types::LogLevel level_slot(const std::vector<SegmentPtr>& segments, std::size_t pos) {
    return segments[pos >> kSegmentShift]->levels[pos & (kSegmentSize - 1)];
}

// An immutable view of the list as it was when taken.
class EntrySnapshot {
public:
    EntrySnapshot() = default;
    std::size_t size() const { return size_; }
    const CompactEntry& compact(std::size_t pos) const { return slot(segments_, pos); }
    types::LogLevel level(std::size_t pos) const { return level_slot(segments_, pos); }
    const base::Uuid& source_of(const CompactEntry& e) const { return (*sources_)[e.ordinal()]; }
    bool has_ordinal(std::uint32_t ordinal) const { return ordinal < sources_->size(); }
    bool retired(std::uint32_t ordinal) const { return (*sources_)[ordinal] == kRetiredSource; }
    types::IndexEntry at(std::size_t pos) const;

private:
    friend class EntryStore;
    std::vector<std::shared_ptr<const Segment>> segments_;
    std::shared_ptr<const SourceTable> sources_ = std::make_shared<const SourceTable>();
    std::size_t size_ = 0;
};

class EntryStore {
public:
    EntryStore() : pool_(std::make_shared<SegmentPool>()) {}
    // Copies would append into the same segments.
    EntryStore(const EntryStore&) = delete;
    EntryStore& operator=(const EntryStore&) = delete;
    EntryStore(EntryStore&&) = default;
    EntryStore& operator=(EntryStore&&) = default;

    std::size_t size() const { return size_; }
    const CompactEntry& compact(std::size_t pos) const { return slot(segments_, pos); }
    // The entry's level, from the byte beside it: the cheaper read for walks over many entries.
    types::LogLevel level(std::size_t pos) const { return level_slot(segments_, pos); }
    types::IndexEntry at(std::size_t pos) const;
    const base::Uuid& source_of(const CompactEntry& e) const { return (*sources_)[e.ordinal()]; }
    const SourceTable& sources() const { return *sources_; }

    // Appends an entry whose source already has an ordinal.
    void append(const CompactEntry& e);
    // Appends n entries of one source, giving them its ordinal.
    void append_run(const CompactEntry* entries, std::size_t n, std::uint32_t ordinal);
    // Where new segments come from; thread-safe, prepared without the index lock.
    const std::shared_ptr<SegmentPool>& pool() const { return pool_; }
    // The ordinal of a source id, given a new one on first sight; none once the table is full.
    std::optional<std::uint32_t> ordinal_for(const base::Uuid& id);
    std::optional<std::uint32_t> find_ordinal(const base::Uuid& id) const;
    // A removed source's ordinal: its entries, left in the list until a compaction, belong to no
    // source (kRetiredSource) from now on, and the id gets a new ordinal if it comes back.
    void retire(std::uint32_t ordinal);
    bool retired(std::uint32_t ordinal) const { return (*sources_)[ordinal] == kRetiredSource; }
    // Drops every entry; ordinals stay as they are.
    void clear();
    // Takes `size` entries in `segments` (a compacted copy of the list up to `replaced`) in place
    // of the list up to `replaced`; the entries from `replaced` on are copied after them.
    void replace_prefix(std::vector<std::shared_ptr<Segment>> segments, std::size_t size, std::size_t replaced);

    EntrySnapshot snapshot() const;

private:
    void add_segment();

    std::vector<std::shared_ptr<Segment>> segments_;
    std::shared_ptr<const SourceTable> sources_ = std::make_shared<const SourceTable>();
    std::size_t size_ = 0;
    std::shared_ptr<SegmentPool> pool_;
};

CompactEntry make_compact(const types::IndexEntry& e, std::uint32_t ordinal);
types::IndexEntry expand(const CompactEntry& e, const base::Uuid& source);

}  // namespace trawlex::storage
