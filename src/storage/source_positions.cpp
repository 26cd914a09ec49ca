/*
 * Translates between a source's ranks and its list positions by binary search over runs, which
 * relies on append_run receiving each source's positions in ascending order.
 */
#include "storage/source_positions.hpp"

#include <algorithm>

namespace trawlex::storage {

void SourcePositions::append_run(std::uint32_t ordinal, std::uint32_t first, std::size_t n, std::uint64_t first_seq) {
    if (n == 0) return;
    if (by_ordinal_.size() <= ordinal) by_ordinal_.resize(std::size_t{ordinal} + 1);
    Runs& source = by_ordinal_[ordinal];
    // The last run's first position plus its length is the next consecutive position: a run at 100
    // holding 50 entries grows if `first` is 150, while 200 opens a new run.
    const bool continues = !source.runs.empty() &&
                           source.runs.back().first + (source.count - source.runs.back().rank) == first;
    if (!continues) source.runs.push_back({first, static_cast<std::uint32_t>(source.count), first_seq});
    source.count += n;
}

void SourcePositions::clear(std::uint32_t ordinal) {
    if (ordinal < by_ordinal_.size()) by_ordinal_[ordinal] = Runs{};
}

std::size_t SourcePositions::count(std::uint32_t ordinal) const {
    return ordinal < by_ordinal_.size() ? by_ordinal_[ordinal].count : 0;
}

// The caller keeps rank below count(ordinal): neither the ordinal nor the rank is checked here.
std::uint32_t SourcePositions::at(std::uint32_t ordinal, std::size_t rank) const {
    const auto& runs = by_ordinal_[ordinal].runs;
    // The last run starting at or before the rank.
    auto it = std::partition_point(runs.begin(), runs.end(), [&](const Run& r) { return r.rank <= rank; }) - 1;
    return it->first + static_cast<std::uint32_t>(rank - it->rank);
}

std::size_t SourcePositions::rank_of(std::uint32_t ordinal, std::uint32_t pos) const {
    if (ordinal >= by_ordinal_.size()) return 0;
    const Runs& source = by_ordinal_[ordinal];
    const auto& runs = source.runs;
    auto it = std::partition_point(runs.begin(), runs.end(), [&](const Run& r) { return r.first <= pos; });
    if (it == runs.begin()) return 0;
    const std::size_t r = static_cast<std::size_t>(it - runs.begin()) - 1;
    const std::size_t offset = pos - runs[r].first;
    // A position in the gap after a run is capped to the next run's rank: with 10 entries from 0
    // and more from 50, pos 20 gives 10, the rank of position 50.
    return runs[r].rank + std::min(offset, source.length(r));
}

}  // namespace trawlex::storage
