#pragma once
// Each source's positions in the entry list, in list order: the neighbours of an entry within
// its own source are found by rank, without walking past the entries of the other sources.
// Kept as runs of consecutive positions: a batch of one source is one run, so a file's entries
// cost a few bytes a batch instead of four an entry.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace trawlex::storage {

class SourcePositions {
public:
    // `pos` follows every position already held for the source.
    void append(std::uint32_t ordinal, std::uint32_t pos) { append_run(ordinal, pos, 1); }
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
    // f(first, n) for each run of the source's consecutive positions, in order.
    template <class F>
    void for_each_run(std::uint32_t ordinal, F&& f) const {
        if (ordinal >= by_ordinal_.size()) return;
        const Runs& source = by_ordinal_[ordinal];
        for (std::size_t r = 0; r < source.runs.size(); ++r) f(source.runs[r].first, source.length(r));
    }
    // Drops the source's positions, leaving the others where they are.
    void clear(std::uint32_t ordinal);
    // Moves every position to moved(old position), which keeps their order.
    template <class Moved>
    void remap(Moved&& moved);

private:
    struct Run {
        std::uint32_t first;  // position of the run's first entry
        std::uint32_t rank;   // its rank within the source
    };
    struct Runs {
        std::vector<Run> runs;
        std::size_t count = 0;
        std::size_t length(std::size_t r) const { return (r + 1 < runs.size() ? runs[r + 1].rank : count) - runs[r].rank; }
    };
    std::vector<Runs> by_ordinal_;
};

template <class Moved>
void SourcePositions::remove(std::uint32_t ordinal, Moved&& moved) {
    clear(ordinal);
    remap(moved);
}

template <class Moved>
void SourcePositions::remap(Moved&& moved) {
    // A run holds no entry of another source, so it stays consecutive once moved; runs that
    // the removal brought together become one.
    for (Runs& source : by_ordinal_) {
        std::vector<Run> joined;
        joined.reserve(source.runs.size());
        for (std::size_t r = 0; r < source.runs.size(); ++r) {
            const Run run{moved(source.runs[r].first), source.runs[r].rank};
            if (!joined.empty() && joined.back().first + (run.rank - joined.back().rank) == run.first) continue;
            joined.push_back(run);
        }
        source.runs = std::move(joined);
    }
}

}  // namespace trawlex::storage
