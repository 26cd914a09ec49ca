#pragma once
// Positions into the entry list kept in one order (time order for views, sequence order for
// lookups), in blocks: an insert shifts at most one block, and a snapshot shares every block
// that was not written since.

#include "types/log_level.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace trawlex::storage {

struct PositionBlock {
    std::vector<std::uint32_t> items;
    std::array<std::uint32_t, types::kLevelCount> level_counts{};  // of the items' entries
    std::uint64_t generation = 0;  // the list's snapshot generation when this block was made
};

// What a block holds of a filter's entries, where its counts and ends tell without a walk:
// some_in_time when every entry is in the filter's time range and only the rest must be asked.
enum class BlockCover { none, all, some, some_in_time };

// The blocks as they were when taken; never changes.
struct PositionsSnapshot {
    std::vector<std::shared_ptr<const PositionBlock>> blocks;
    std::size_t size = 0;
};

class OrderedPositions {
public:
    static constexpr std::size_t kBlockSize = 2048;  // a full block splits at twice this

    std::size_t size() const { return size_; }
    std::uint32_t back() const { return blocks_.back()->items.back(); }

    // The positions from rank `offset`, at most `limit` of them.
    void slice(std::size_t offset, std::size_t limit, std::vector<std::uint32_t>& out) const;

    // Replaces the whole list with positions already in order.
    template <class LevelOf>
    void assign(std::span<const std::uint32_t> ordered, LevelOf&& level_of);

    // Replaces the list with the positions of `from` (blocks of a list in this list's order) for
    // which keep(p, cover) holds, each written as moved(p); cover(block) answers for a whole block
    // where it can. The walk is split over several threads, so every callback must be safe to call from
    // them; level_of is asked of the positions of `from`.
    template <class Blocks, class Cover, class Keep, class Moved, class LevelOf>
    void assign_filtered(const Blocks& from, Cover&& cover, Keep&& keep, Moved&& moved, LevelOf&& level_of);

    // Merges positions that are in order among themselves into the list. `less` compares two
    // positions; positions ordered after the last one take the fast path of an append, the
    // others are merged block by block (linear in the blocks they fall into).
    template <class Less, class LevelOf>
    void merge(std::span<const std::uint32_t> ordered, Less&& less, LevelOf&& level_of);

    // The first position p for which before(p) is false, where before is true for a prefix.
    template <class Before>
    const std::uint32_t* partition_point(Before&& before) const;

    template <class F>
    void for_each(F&& f) const {
        for (const auto& b : blocks_)
            for (std::uint32_t p : b->items) f(p);
    }

    const std::vector<std::shared_ptr<PositionBlock>>& blocks() const { return blocks_; }

    // Blocks are shared with the snapshot until the next write to each; call under the lock
    // that guards the list.
    PositionsSnapshot snapshot() const;

private:
    std::shared_ptr<PositionBlock> new_block() const;
    PositionBlock& writable(std::size_t block_index);
    template <class LevelOf>
    void append_all(std::span<const std::uint32_t> ordered, LevelOf&& level_of);
    template <class Less, class LevelOf>
    void merge_into_block(std::size_t b, std::span<const std::uint32_t> group, Less& less, LevelOf& level_of);
    void refresh_starts(std::size_t from_block);
    std::size_t block_of_rank(std::size_t rank) const;

    std::vector<std::shared_ptr<PositionBlock>> blocks_;
    std::vector<std::size_t> starts_;  // rank of each block's first item
    std::size_t size_ = 0;
    // Blocks made before the latest snapshot may be shared with it: a write copies them first.
    // Decided under the lock, unlike a reference count that another thread may be dropping.
    mutable std::uint64_t generation_ = 0;
};

}  // namespace trawlex::storage

#include "storage/ordered_positions_impl.hpp"
