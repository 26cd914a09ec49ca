#pragma once
// Template members of OrderedPositions; included by its header.

#include <algorithm>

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

template <class Less, class LevelOf>
void OrderedPositions::merge(std::span<const std::uint32_t> ordered, Less&& less, LevelOf&& level_of) {
    if (ordered.empty()) return;
    if (blocks_.empty() || !less(ordered.front(), back())) {
        append_all(ordered, level_of);
        return;
    }
    // A batch a little out of order (interleaved sources, clocks a few ms apart) belongs near the
    // end: merge it with that tail in one pass instead of inserting entry by entry.
    const std::size_t rank = lower_bound_rank(ordered.front(), less);
    if (size_ - rank <= kTailMerge) {
        std::vector<std::uint32_t> tail;
        take_tail(rank, tail, level_of);
        std::vector<std::uint32_t> merged(tail.size() + ordered.size());
        std::merge(tail.begin(), tail.end(), ordered.begin(), ordered.end(), merged.begin(), less);
        append_all(merged, level_of);
        return;
    }
    std::size_t first_changed = blocks_.size();
    for (std::uint32_t p : ordered) {
        const auto level = static_cast<std::size_t>(level_of(p));
        if (blocks_.empty() || !less(p, back())) {
            // Ordered after everything: the common case of entries arriving in time.
            if (blocks_.empty() || blocks_.back()->items.size() >= kBlockSize) {
                blocks_.push_back(new_block());
                blocks_.back()->items.reserve(kBlockSize);
            }
            const std::size_t b = blocks_.size() - 1;
            first_changed = std::min(first_changed, b);
            PositionBlock& block = writable(b);
            block.items.push_back(p);
            ++block.level_counts[level];
        } else {
            // The first block whose last item is not before p holds p's place.
            auto it = std::partition_point(blocks_.begin(), blocks_.end(),
                                           [&](const auto& blk) { return less(blk->items.back(), p); });
            const std::size_t b = static_cast<std::size_t>(it - blocks_.begin());
            first_changed = std::min(first_changed, b);
            PositionBlock& block = writable(b);
            auto at = std::partition_point(block.items.begin(), block.items.end(),
                                           [&](std::uint32_t q) { return less(q, p); });
            block.items.insert(at, p);
            ++block.level_counts[level];
            if (block.items.size() >= 2 * kBlockSize) {
                auto upper = new_block();
                upper->items.assign(block.items.begin() + kBlockSize, block.items.end());
                block.items.resize(kBlockSize);
                for (std::uint32_t q : upper->items) {
                    const auto l = static_cast<std::size_t>(level_of(q));
                    ++upper->level_counts[l];
                    --block.level_counts[l];
                }
                blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(b) + 1, std::move(upper));
            }
        }
        ++size_;
    }
    refresh_starts(first_changed);
}

template <class Less>
std::size_t OrderedPositions::lower_bound_rank(std::uint32_t p, Less& less) const {
    auto it = std::partition_point(blocks_.begin(), blocks_.end(),
                                   [&](const auto& blk) { return less(blk->items.back(), p); });
    if (it == blocks_.end()) return size_;
    const auto& items = (*it)->items;
    auto at = std::partition_point(items.begin(), items.end(), [&](std::uint32_t q) { return less(q, p); });
    return starts_[static_cast<std::size_t>(it - blocks_.begin())] + static_cast<std::size_t>(at - items.begin());
}

template <class LevelOf>
void OrderedPositions::take_tail(std::size_t rank, std::vector<std::uint32_t>& out, LevelOf& level_of) {
    const std::size_t b = block_of_rank(rank);
    PositionBlock& block = writable(b);
    const std::size_t from = rank - starts_[b];
    out.assign(block.items.begin() + static_cast<std::ptrdiff_t>(from), block.items.end());
    for (std::size_t k = from; k < block.items.size(); ++k)
        --block.level_counts[static_cast<std::size_t>(level_of(block.items[k]))];
    block.items.resize(from);
    for (std::size_t later = b + 1; later < blocks_.size(); ++later)
        out.insert(out.end(), blocks_[later]->items.begin(), blocks_[later]->items.end());
    blocks_.resize(block.items.empty() ? b : b + 1);
    size_ = rank;
    refresh_starts(std::min(b, blocks_.size()));
}

template <class LevelOf>
void OrderedPositions::append_all(std::span<const std::uint32_t> ordered, LevelOf&& level_of) {
    const std::size_t first_changed = blocks_.empty() ? 0 : blocks_.size() - 1;
    std::size_t i = 0;
    while (i < ordered.size()) {
        if (blocks_.empty() || blocks_.back()->items.size() >= kBlockSize) {
            blocks_.push_back(new_block());
            blocks_.back()->items.reserve(kBlockSize);
        }
        PositionBlock& block = writable(blocks_.size() - 1);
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
