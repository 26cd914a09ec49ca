/*
 * Keeps an ordered list in shared blocks and reads ranges of it by rank. Changes to an existing
 * block go through writable, which copies the block when its generation is not the list's;
 * snapshot raises the list's number, so the first write to each block afterwards makes a copy.
 * Ranks rest on starts_, which has to be refreshed after block sizes change and before slice is
 * called.
 */
#include "storage/ordered_positions.hpp"

namespace trawlex::storage {

std::shared_ptr<PositionBlock> OrderedPositions::new_block() const {
    auto block = std::make_shared<PositionBlock>();
    block->generation = generation_;
    return block;
}

PositionBlock& OrderedPositions::writable(std::size_t block_index) {
    auto& block = blocks_[block_index];
    // Possibly shared with a snapshot: copy this block only.
    if (block->generation != generation_) {
        // Only the list's pointer is replaced, so a snapshot goes on holding the old block
        // unchanged.
        block = std::make_shared<PositionBlock>(*block);
        block->generation = generation_;
    }
    return *block;
}

void OrderedPositions::refresh_starts(std::size_t from_block) {
    starts_.resize(blocks_.size());
    // Counting resumes from the block before, whose start must still be right.
    std::size_t rank = from_block == 0 ? 0 : starts_[from_block - 1] + blocks_[from_block - 1]->items.size();
    for (std::size_t b = from_block; b < blocks_.size(); ++b) {
        starts_[b] = rank;
        rank += blocks_[b]->items.size();
    }
}

std::size_t OrderedPositions::block_of_rank(std::size_t rank) const {
    auto it = std::upper_bound(starts_.begin(), starts_.end(), rank);
    // With starts 0, 2048 and 4096, rank 2047 gives block 0 and rank 2048 block 1. An empty list
    // would wrap here; slice returns before that.
    return static_cast<std::size_t>(it - starts_.begin()) - 1;
}

void OrderedPositions::slice(std::size_t offset, std::size_t limit, std::vector<std::uint32_t>& out) const {
    if (offset >= size_ || limit == 0) return;
    std::size_t remaining = std::min<std::size_t>(limit, size_ - offset);
    out.reserve(out.size() + remaining);
    std::size_t b = block_of_rank(offset);
    std::size_t i = offset - starts_[b];
    while (remaining > 0 && b < blocks_.size()) {
        const auto& items = blocks_[b]->items;
        const std::size_t take = std::min(remaining, items.size() - i);
        out.insert(out.end(), items.begin() + static_cast<std::ptrdiff_t>(i),
                   items.begin() + static_cast<std::ptrdiff_t>(i + take));
        remaining -= take;
        ++b;
        i = 0;
    }
}

PositionsSnapshot OrderedPositions::snapshot() const {
    PositionsSnapshot s;
    s.blocks.assign(blocks_.begin(), blocks_.end());
    s.size = size_;
    ++generation_;
    return s;
}

}  // namespace trawlex::storage
