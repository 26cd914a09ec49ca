/*
 * Rebuilds a list without its retired sources' entries, working from snapshots. LiveRanks marks
 * the positions that stay and gives each its new place, from a bit per position and a running
 * count per 64-bit word. These ranks must be complete first, since both the copying of entries and
 * the renumbering of the orders rely on them.
 */
#include "storage/compaction.hpp"

#include "storage/parallel_pieces.hpp"

#include <algorithm>

namespace trawlex::storage {

// If the first two words have 3 and 5 bits set, before_ starts 0, 3 and a third word would get 8;
// moved then adds the bits below its position.
void LiveRanks::count_words() {
    before_.resize(bits_.size());
    std::size_t live = 0;
    for (std::size_t w = 0; w < bits_.size(); ++w) {
        before_[w] = static_cast<std::uint32_t>(live);
        live += static_cast<std::size_t>(__builtin_popcountll(bits_[w]));
    }
    live_count_ = live;
}

namespace {

// The live entries copied into fresh segments, each piece of the old list writing its own range.
std::vector<std::shared_ptr<Segment>> copy_live(const EntrySnapshot& entries, const LiveRanks& ranks) {
    std::vector<std::shared_ptr<Segment>> segments((ranks.live_count() + kSegmentSize - 1) / kSegmentSize);
    for (auto& s : segments) s = std::make_shared<Segment>();
    const std::size_t n = entries.size();
    const std::size_t old_segments = (n + kSegmentSize - 1) / kSegmentSize;
    const std::size_t pieces = piece_count(old_segments, 1);
    run_pieces(pieces, [&](std::size_t piece) {
        // Pieces are cut at old segment boundaries: 5 segments in 2 pieces give segments 0 to 1
        // and 2 to 4.
        const std::size_t first = old_segments * piece / pieces * kSegmentSize;
        const std::size_t end = std::min(n, old_segments * (piece + 1) / pieces * kSegmentSize);
        // In an empty list moved would index an empty vector.
        if (first >= end) return;
        // The rank of the piece's first position is where its output starts, so pieces write
        // separate slots even when they share a new segment.
        std::size_t to = ranks.moved(first);
        for (std::size_t p = first; p < end; ++p) {
            if (!ranks.live(p)) continue;
            Segment& segment = *segments[to >> kSegmentShift];
            segment.items[to & (kSegmentSize - 1)] = entries.compact(p);
            segment.levels[to & (kSegmentSize - 1)] = entries.level(p);
            ++to;
        }
    });
    return segments;
}

void build_order(const PositionsSnapshot& from, const EntrySnapshot& entries, const LiveRanks& ranks,
                 OrderedPositions& to) {
    // Answering "some" for every block leaves the decision to the test of each position.
    to.assign_filtered(
        from.blocks, [](const PositionBlock&) { return BlockCover::some; },
        [&](std::uint32_t p, BlockCover) { return ranks.live(p); }, [&](std::uint32_t p) { return ranks.moved(p); },
        [&](std::uint32_t p) { return entries.level(p); });
}

}  // namespace

void build_compaction(Compaction& c) {
    const auto stale = [&] { return c.shape && c.shape->load(std::memory_order_relaxed) != c.epoch; };
    const EntrySnapshot& entries = c.entries;
    std::vector<bool> retired;
    // Looked up once per ordinal, so the threads below only read a small table.
    for (std::uint32_t ordinal = 0; entries.has_ordinal(ordinal); ++ordinal) retired.push_back(entries.retired(ordinal));
    c.ranks.build(entries.size(), [&](std::size_t p) { return !retired[entries.compact(p).ordinal()]; });
    if (stale()) return;
    c.segments = copy_live(entries, c.ranks);
    if (stale()) return;
    build_order(c.by_time, entries, c.ranks, c.new_by_time);
    if (c.by_seq) build_order(*c.by_seq, entries, c.ranks, c.new_by_seq.emplace());
    c.new_views.clear();
    for (const auto& [tab, view] : c.views) {
        if (stale()) return;
        build_order(view, entries, c.ranks, c.new_views.emplace_back(tab, OrderedPositions{}).second);
    }
}

}  // namespace trawlex::storage
