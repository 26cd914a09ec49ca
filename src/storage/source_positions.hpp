#pragma once
// Each source's positions in the entry list, in list order: the neighbours of an entry within
// its own source are found by rank, without walking past the entries of the other sources.
// Kept as runs of consecutive positions: a batch of one source is one run, so a file's entries
// cost a few bytes a batch instead of four an entry.

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace trawlex::storage {

class SourcePositions {
public:
    // `pos` follows every position already held for the source.
    void append(std::uint32_t ordinal, std::uint32_t pos) { append_run(ordinal, pos, 1); }
    // The n positions from `first` on.
    void append_run(std::uint32_t ordinal, std::uint32_t first, std::size_t n);
    std::size_t count(std::uint32_t ordinal) const;
    // One past the highest ordinal that ever held positions.
    std::uint32_t ordinals() const { return static_cast<std::uint32_t>(by_ordinal_.size()); }
    // The position of the source's entry of this rank (0: its first in list order).
    std::uint32_t at(std::uint32_t ordinal, std::size_t rank) const;
    // The rank of the source's first position not below `pos`.
    std::size_t rank_of(std::uint32_t ordinal, std::uint32_t pos) const;
    // The source's first position p for which before(p) is false, where before is true for a
    // prefix of its positions in list order; none when it is true for all.
    template <class Before>
    std::optional<std::uint32_t> partition_point(std::uint32_t ordinal, Before&& before) const;

    // Drops the source's positions and moves every other one to moved(old position); `moved`
    // keeps the order of the positions it is given.
    template <class Moved>
    void remove(std::uint32_t ordinal, Moved&& moved);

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

template <class Before>
std::optional<std::uint32_t> SourcePositions::partition_point(std::uint32_t ordinal, Before&& before) const {
    if (ordinal >= by_ordinal_.size()) return std::nullopt;
    const Runs& source = by_ordinal_[ordinal];
    const auto& runs = source.runs;
    // The first run that starts at the point or after it; the point is there or in the run before.
    const auto next = std::partition_point(runs.begin(), runs.end(), [&](const Run& r) { return before(r.first); });
    const auto end = next == runs.end() ? std::nullopt : std::optional<std::uint32_t>(next->first);
    if (next == runs.begin()) return end;
    const auto r = static_cast<std::size_t>(next - runs.begin()) - 1;
    const std::uint32_t first = runs[r].first;
    std::size_t lo = 1;
    std::size_t hi = source.length(r);
    const std::size_t length = hi;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (before(first + static_cast<std::uint32_t>(mid))) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo < length ? std::optional<std::uint32_t>(first + static_cast<std::uint32_t>(lo)) : end;
}

template <class Moved>
void SourcePositions::remove(std::uint32_t ordinal, Moved&& moved) {
    if (ordinal < by_ordinal_.size()) by_ordinal_[ordinal] = Runs{};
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
