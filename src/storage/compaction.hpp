#pragma once
// Dropping removed sources' entries from memory without holding the index lock for the work: the
// index hands out snapshots (begin), the list and its orders are rebuilt from them without the
// lock (build_compaction), and the index takes the result with what arrived meanwhile (finish).
// A removal or a filter change between begin and finish makes finish refuse the result.

#include "storage/entry_store.hpp"
#include "storage/ordered_positions.hpp"
#include "storage/parallel_pieces.hpp"
#include "storage/segment.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trawlex::storage {

// Which positions of a list keep their entry and where each moves once the others are gone.
class LiveRanks {
public:
    // live(p) for every p below n; asked from several threads at once.
    template <class Live>
    void build(std::size_t n, Live&& live);
    bool live(std::size_t p) const { return (bits_[p >> 6] >> (p & 63)) & 1; }
    std::uint32_t moved(std::size_t p) const {
        const std::uint64_t below = bits_[p >> 6] & ((std::uint64_t{1} << (p & 63)) - 1);
        return before_[p >> 6] + static_cast<std::uint32_t>(__builtin_popcountll(below));
    }
    std::size_t live_count() const { return live_count_; }

private:
    void count_words();
    std::vector<std::uint64_t> bits_;
    std::vector<std::uint32_t> before_;  // live positions before each word
    std::size_t live_count_ = 0;
};

struct Compaction {
    std::uint64_t epoch = 0;  // the index's shape when taken
    std::shared_ptr<const std::atomic<std::uint64_t>> shape;  // the index's shape now
    EntrySnapshot entries;
    PositionsSnapshot by_time;
    std::optional<PositionsSnapshot> by_seq;                      // while the list is out of seq order
    std::vector<std::pair<std::string, PositionsSnapshot>> views;  // the tabs with views of their own

    // Made by build_compaction:
    LiveRanks ranks;
    std::vector<std::shared_ptr<Segment>> segments;  // the live entries, in list order
    OrderedPositions new_by_time;
    std::optional<OrderedPositions> new_by_seq;
    std::vector<std::pair<std::string, OrderedPositions>> new_views;
};

// Without the lock: the compacted list and every order over it, from the snapshots. Stops early,
// leaving the result unfinished, once the index has changed shape, as finish would refuse it.
void build_compaction(Compaction& c);

template <class Live>
void LiveRanks::build(std::size_t n, Live&& live) {
    bits_.assign((n + 63) / 64, 0);
    constexpr std::size_t kWordsPerPiece = std::size_t{1} << 12;
    const std::size_t pieces = piece_count(bits_.size(), kWordsPerPiece);
    run_pieces(pieces, [&](std::size_t piece) {
        const std::size_t first = bits_.size() * piece / pieces, end = bits_.size() * (piece + 1) / pieces;
        for (std::size_t w = first; w < end; ++w) {
            std::uint64_t word = 0;
            const std::size_t base = w * 64;
            const std::size_t count = std::min<std::size_t>(64, n - base);
            for (std::size_t i = 0; i < count; ++i)
                if (live(base + i)) word |= std::uint64_t{1} << i;
            bits_[w] = word;
        }
    });
    count_words();
}

}  // namespace trawlex::storage
