#pragma once
// Template members of OrderedPositions; included by its header.

#include "storage/parallel_pieces.hpp"

#include <algorithm>
#include <iterator>

namespace trawlex::storage {

template <class LevelOf>
void OrderedPositions::assign(std::span<const std::uint32_t> ordered, LevelOf&& level_of) {
    blocks_.clear();
    for (std::size_t i = 0; i < ordered.size(); i += kBlockSize) {
        auto block = new_block();
        const std::size_t end = std::min(ordered.size(), i + kBlockSize);
        block->items.assign(ordered.begin() + i, ordered.begin() + end);
        for (std::uint32_t p : block->items) ++block->level_counts[static_cast<std::size_t>(level_of(p))];
        blocks_.push_back(std::move(block));
    }
    size_ = ordered.size();
    refresh_starts(0);
}

template <class Blocks, class Cover, class Keep, class Moved, class LevelOf>
void OrderedPositions::assign_filtered(const Blocks& from, Cover&& cover, Keep&& keep, Moved&& moved,
                                       LevelOf&& level_of) {
    std::size_t total = 0;
    for (const auto& block : from) total += block->items.size();
    // Each piece takes whole blocks and makes blocks of its own; a piece's last one may be short.
    constexpr std::size_t kMinPiece = std::size_t{1} << 16;
    const std::size_t pieces = piece_count(total, kMinPiece);
    std::vector<std::vector<std::shared_ptr<PositionBlock>>> made(pieces);
    run_pieces(pieces, [&](std::size_t piece) {
        std::vector<std::shared_ptr<PositionBlock>>& out = made[piece];
        const std::size_t first = from.size() * piece / pieces;
        const std::size_t end = from.size() * (piece + 1) / pieces;
        PositionBlock* open = nullptr;
        for (std::size_t b = first; b < end; ++b) {
            const PositionBlock& block = *from[b];
            const BlockCover covered = cover(block);
            if (covered == BlockCover::none) continue;
            if (covered == BlockCover::all) {
                // A block of its own, with the counts it had: no entry is read.
                out.push_back(new_block());
                PositionBlock& whole = *out.back();
                whole.items.reserve(block.items.size());
                for (std::uint32_t p : block.items) whole.items.push_back(moved(p));
                whole.level_counts = block.level_counts;
                open = nullptr;
                continue;
            }
            for (std::uint32_t p : block.items) {
                if (!keep(p, covered)) continue;
                if (open == nullptr || open->items.size() == kBlockSize) {
                    out.push_back(new_block());
                    open = out.back().get();
                    open->items.reserve(kBlockSize);
                }
                open->items.push_back(moved(p));
                ++open->level_counts[static_cast<std::size_t>(level_of(p))];
            }
        }
    });
    blocks_.clear();
    size_ = 0;
    for (auto& piece : made) {
        for (auto& block : piece) {
            size_ += block->items.size();
            blocks_.push_back(std::move(block));
        }
    }
    refresh_starts(0);
}

template <class Less, class LevelOf>
void OrderedPositions::merge(std::span<const std::uint32_t> ordered, Less&& less, LevelOf&& level_of) {
    std::size_t first_changed = blocks_.size();
    std::size_t i = 0;
    while (i < ordered.size() && !blocks_.empty() && less(ordered[i], back())) {
        // The positions that belong before this block's last item go into this block, in one
        // backward merge that moves only the items after the first of them.
        auto it = std::partition_point(blocks_.begin(), blocks_.end(),
                                       [&](const auto& blk) { return less(blk->items.back(), ordered[i]); });
        const std::size_t b = static_cast<std::size_t>(it - blocks_.begin());
        const std::uint32_t last = blocks_[b]->items.back();
        std::size_t j = i + 1;
        while (j < ordered.size() && less(ordered[j], last)) ++j;
        first_changed = std::min(first_changed, b);
        merge_into_block(b, ordered.subspan(i, j - i), less, level_of);
        i = j;
    }
    if (first_changed < blocks_.size()) refresh_starts(first_changed);
    // Ordered after everything: the common case of entries arriving in time.
    if (i < ordered.size()) append_all(ordered.subspan(i), level_of);
}

template <class Less, class LevelOf>
void OrderedPositions::merge_into_block(std::size_t b, std::span<const std::uint32_t> group, Less& less,
                                        LevelOf& level_of) {
    PositionBlock& block = writable(b);
    auto& items = block.items;
    const std::size_t old = items.size();
    const std::size_t g = group.size();
    // Items after the group's last position only shift up.
    const std::size_t high = static_cast<std::size_t>(
        std::partition_point(items.begin(), items.end(), [&](std::uint32_t q) { return less(q, group.back()); }) -
        items.begin());
    // Exactly the room needed: growth by doubling would leave a block filled from the middle
    // holding up to twice its items, and the merge moves most of them anyway.
    items.reserve(old + g);
    items.resize(old + g);
    std::move_backward(items.begin() + static_cast<std::ptrdiff_t>(high),
                       items.begin() + static_cast<std::ptrdiff_t>(old), items.end());
    std::size_t k = high, out = high + g, left = g;
    while (left > 0) {
        if (k > 0 && less(group[left - 1], items[k - 1])) items[--out] = items[--k];
        else items[--out] = group[--left];
    }
    for (std::uint32_t p : group) ++block.level_counts[static_cast<std::size_t>(level_of(p))];
    size_ += g;
    if (items.size() < 2 * kBlockSize) return;
    // Split into pieces of between one and two block sizes.
    const std::size_t total = items.size();
    const std::size_t pieces = total / kBlockSize;
    std::vector<std::shared_ptr<PositionBlock>> uppers;
    for (std::size_t piece = 1; piece < pieces; ++piece) {
        const std::size_t from = total * piece / pieces, to = total * (piece + 1) / pieces;
        auto upper = new_block();
        upper->items.assign(items.begin() + static_cast<std::ptrdiff_t>(from),
                            items.begin() + static_cast<std::ptrdiff_t>(to));
        for (std::uint32_t q : upper->items) {
            const auto l = static_cast<std::size_t>(level_of(q));
            ++upper->level_counts[l];
            --block.level_counts[l];
        }
        uppers.push_back(std::move(upper));
    }
    items.resize(total / pieces);
    items.shrink_to_fit();
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(b) + 1, std::make_move_iterator(uppers.begin()),
                   std::make_move_iterator(uppers.end()));
}

template <class LevelOf>
void OrderedPositions::append_all(std::span<const std::uint32_t> ordered, LevelOf&& level_of) {
    const std::size_t first_changed = blocks_.empty() ? 0 : blocks_.size() - 1;
    std::size_t i = 0;
    while (i < ordered.size()) {
        if (blocks_.empty() || blocks_.back()->items.size() >= kBlockSize) blocks_.push_back(new_block());
        PositionBlock& block = writable(blocks_.size() - 1);
        // A new block, or a copy made for a snapshot, which is only as large as its items.
        block.items.reserve(kBlockSize);
        const std::size_t take = std::min(ordered.size() - i, kBlockSize - block.items.size());
        for (std::size_t k = i; k < i + take; ++k) {
            block.items.push_back(ordered[k]);
            ++block.level_counts[static_cast<std::size_t>(level_of(ordered[k]))];
        }
        i += take;
    }
    size_ += ordered.size();
    refresh_starts(first_changed);
}

template <class Before>
const std::uint32_t* OrderedPositions::partition_point(Before&& before) const {
    auto it = std::partition_point(blocks_.begin(), blocks_.end(),
                                   [&](const auto& blk) { return before(blk->items.back()); });
    if (it == blocks_.end()) return nullptr;
    const auto& items = (*it)->items;
    auto at = std::partition_point(items.begin(), items.end(), before);
    return at == items.end() ? nullptr : &*at;
}


}  // namespace trawlex::storage
