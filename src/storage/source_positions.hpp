#pragma once
// Each source's positions in the entry list, in list order: the neighbours of an entry within
// its own source are found by rank, without walking past the entries of the other sources.
// Kept as runs of consecutive positions: a batch of one source is one run, so a file's entries
// cost a few bytes a batch instead of four an entry. Each run keeps the seq of its first entry:
// a seq lookup finds the run without reading the entry list at each step.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace trawlex::storage {

class SourcePositions {
public:
    // The n positions from `first` on, following every position already held for the source; the
    // first entry's seq is `first_seq`.
    void append_run(std::uint32_t ordinal, std::uint32_t first, std::size_t n, std::uint64_t first_seq);
    std::size_t count(std::uint32_t ordinal) const;
    // One past the highest ordinal that ever held positions.
    std::uint32_t ordinals() const { return static_cast<std::uint32_t>(by_ordinal_.size()); }
    // The position of the source's entry of this rank (0: its first in list order).
    std::uint32_t at(std::uint32_t ordinal, std::size_t rank) const;
    // The rank of the source's first position not below `pos`.
    std::size_t rank_of(std::uint32_t ordinal, std::uint32_t pos) const;
    // The source's position of the entry with this seq, for a source whose seqs ascend in list
    // order; seq_of(p) reads the seq at position p.
    template <class SeqOf>
    std::optional<std::uint32_t> position_of_seq(std::uint32_t ordinal, std::uint64_t seq, SeqOf&& seq_of) const;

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
        std::uint64_t seq;    // the seq of its first entry
    };
    struct Runs {
        std::vector<Run> runs;
        std::size_t count = 0;
        std::size_t length(std::size_t r) const { return (r + 1 < runs.size() ? runs[r + 1].rank : count) - runs[r].rank; }
    };
    std::vector<Runs> by_ordinal_;
};

template <class SeqOf>
std::optional<std::uint32_t> SourcePositions::position_of_seq(std::uint32_t ordinal, std::uint64_t seq,
                                                              SeqOf&& seq_of) const {
    if (ordinal >= by_ordinal_.size()) return std::nullopt;
    const Runs& source = by_ordinal_[ordinal];
    const auto& runs = source.runs;
    // The last run starting at or before the seq, then within it.
    const auto next = std::partition_point(runs.begin(), runs.end(), [&](const Run& r) { return r.seq <= seq; });
    if (next == runs.begin()) return std::nullopt;
    const auto r = static_cast<std::size_t>(next - runs.begin()) - 1;
    std::uint32_t lo = runs[r].first;
    std::uint32_t hi = lo + static_cast<std::uint32_t>(source.length(r));
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (seq_of(mid) < seq) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo == runs[r].first + source.length(r) || seq_of(lo) != seq) return std::nullopt;
    return lo;
}

template <class Moved>
void SourcePositions::remap(Moved&& moved) {
    // A run holds no entry of another source, so it stays consecutive once moved; runs that
    // the removal brought together become one.
    for (Runs& source : by_ordinal_) {
        std::vector<Run> joined;
        joined.reserve(source.runs.size());
        for (std::size_t r = 0; r < source.runs.size(); ++r) {
            const Run run{moved(source.runs[r].first), source.runs[r].rank, source.runs[r].seq};
            if (!joined.empty() && joined.back().first + (run.rank - joined.back().rank) == run.first) continue;
            joined.push_back(run);
        }
        source.runs = std::move(joined);
    }
}

}  // namespace trawlex::storage
