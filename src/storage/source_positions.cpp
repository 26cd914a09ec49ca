#include "storage/source_positions.hpp"

#include <algorithm>

namespace trawlex::storage {

void SourcePositions::append(std::uint32_t ordinal, std::uint32_t pos) {
    if (by_ordinal_.size() <= ordinal) by_ordinal_.resize(std::size_t{ordinal} + 1);
    Blocks& blocks = by_ordinal_[ordinal];
    if (blocks.empty() || blocks.back().size() == kBlockSize) blocks.emplace_back().reserve(kBlockSize);
    blocks.back().push_back(pos);
}

void SourcePositions::append_run(std::uint32_t ordinal, std::uint32_t first, std::size_t n) {
    if (by_ordinal_.size() <= ordinal) by_ordinal_.resize(std::size_t{ordinal} + 1);
    Blocks& blocks = by_ordinal_[ordinal];
    while (n > 0) {
        if (blocks.empty() || blocks.back().size() == kBlockSize) blocks.emplace_back().reserve(kBlockSize);
        auto& block = blocks.back();
        const std::size_t take = std::min(n, kBlockSize - block.size());
        for (std::size_t i = 0; i < take; ++i) block.push_back(first + static_cast<std::uint32_t>(i));
        first += static_cast<std::uint32_t>(take);
        n -= take;
    }
}

std::size_t SourcePositions::count(std::uint32_t ordinal) const {
    if (ordinal >= by_ordinal_.size() || by_ordinal_[ordinal].empty()) return 0;
    const Blocks& blocks = by_ordinal_[ordinal];
    return (blocks.size() - 1) * kBlockSize + blocks.back().size();
}

std::uint32_t SourcePositions::at(std::uint32_t ordinal, std::size_t rank) const {
    return by_ordinal_[ordinal][rank / kBlockSize][rank % kBlockSize];
}

std::size_t SourcePositions::rank_of(std::uint32_t ordinal, std::uint32_t pos) const {
    std::size_t low = 0, high = count(ordinal);
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (at(ordinal, mid) < pos) low = mid + 1;
        else high = mid;
    }
    return low;
}

}  // namespace trawlex::storage
