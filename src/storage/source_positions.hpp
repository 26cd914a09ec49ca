#pragma once
// Each source's positions in the entry list, in list order: the neighbours of an entry within
// its own source are found by rank, without walking past the entries of the other sources. Kept
// in blocks of fixed size, so an append never moves more than one block.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace trawlex::storage {

class SourcePositions {
public:
    static constexpr std::size_t kBlockSize = 8192;

    // `pos` follows every position already held for the source.
    void append(std::uint32_t ordinal, std::uint32_t pos);
    // The n positions from `first` on.
    void append_run(std::uint32_t ordinal, std::uint32_t first, std::size_t n);
    std::size_t count(std::uint32_t ordinal) const;
    // The position of the source's entry of this rank (0: its first in list order).
    std::uint32_t at(std::uint32_t ordinal, std::size_t rank) const;
    // The rank of the source's first position not below `pos`.
    std::size_t rank_of(std::uint32_t ordinal, std::uint32_t pos) const;

    // Drops the source's positions and moves every other one to moved(old position); `moved`
    // keeps the order of the positions it is given.
    template <class Moved>
    void remove(std::uint32_t ordinal, Moved&& moved);

private:
    using Blocks = std::vector<std::vector<std::uint32_t>>;  // all full but the last
    std::vector<Blocks> by_ordinal_;
};

template <class Moved>
void SourcePositions::remove(std::uint32_t ordinal, Moved&& moved) {
    if (ordinal < by_ordinal_.size()) by_ordinal_[ordinal] = Blocks{};
    for (Blocks& blocks : by_ordinal_)
        for (auto& block : blocks)
            for (std::uint32_t& p : block) p = moved(p);
}

}  // namespace trawlex::storage
