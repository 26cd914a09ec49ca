/*
 * Turns a batch of index entries into stored form, with index lists for time and seq order only
 * where batch order does not serve already. prepare_batch builds the entries, source runs and
 * orders in one pass plus any sorting needed. number_prepared_from may then shift provisional seqs
 * to their real range, and split_prepared cuts a batch in two. All three keep runs and orders as
 * indices into the batch's own entries, so whatever drops or moves entries has to adjust these as
 * well.
 */
#include "storage/prepared_batch.hpp"

#include "base/log.hpp"
#include "storage/entry_store.hpp"

#include <algorithm>

namespace trawlex::storage {

namespace {

// Carries the sort fields beside the index, so sorting compares keys without going back to the
// entries. Equal timestamps fall back to seq.
struct TimeKey {
    std::int64_t timestamp_ms;
    std::uint64_t seq;
    std::uint32_t index;
    bool operator<(const TimeKey& o) const {
        return timestamp_ms != o.timestamp_ms ? timestamp_ms < o.timestamp_ms : seq < o.seq;
    }
};

// A few ascending runs (a clock step, two merged logs that take turns) are merged run by run
// in n log runs; many short runs are sorted outright.
void sort_keys(std::vector<TimeKey>& keys) {
    constexpr std::size_t kMaxRuns = 64;
    // Holds the start of each ascending run, with the end of the keys added last. A key smaller
    // than the one before it starts a new run.
    std::vector<std::size_t> bounds{0};
    for (std::size_t i = 1; i < keys.size(); ++i)
        if (keys[i] < keys[i - 1]) {
            bounds.push_back(i);
            if (bounds.size() > kMaxRuns) {
                std::sort(keys.begin(), keys.end());
                return;
            }
        }
    bounds.push_back(keys.size());
    while (bounds.size() > 2) {
        std::vector<std::size_t> merged{0};
        // Each pass merges neighbouring pairs, about halving the runs. Bounds 0, 3, 5, 9 become 0,
        // 5, 9 and then 0, 9, which ends the loop.
        for (std::size_t r = 0; r + 2 < bounds.size(); r += 2) {
            std::inplace_merge(keys.begin() + static_cast<std::ptrdiff_t>(bounds[r]),
                               keys.begin() + static_cast<std::ptrdiff_t>(bounds[r + 1]),
                               keys.begin() + static_cast<std::ptrdiff_t>(bounds[r + 2]));
            merged.push_back(bounds[r + 2]);
        }
        // An odd run at the end had no partner; its end is carried into the next pass.
        if (merged.back() != keys.size()) merged.push_back(keys.size());
        bounds = std::move(merged);
    }
}

}  // namespace

PreparedBatch prepare_batch(std::span<const types::IndexEntry> batch, std::vector<CompactEntry> storage) {
    PreparedBatch out;
    out.entries = std::move(storage);
    // Clearing drops the old entries but keeps their allocated room for reuse.
    out.entries.clear();
    out.entries.reserve(batch.size());
    bool time_sorted = true;
    bool seq_sorted = true;
    const types::IndexEntry* prev = nullptr;
    for (const types::IndexEntry& e : batch) {
        if (e.seq > kMaxSeq) {
            base::log::get("storage")->error("sequence number {} out of range: entry refused", e.seq);
            continue;
        }
        if (prev != nullptr) {
            // Strictly ascending: two equal seqs also count as unsorted. Refused entries never
            // become prev, so they cannot spoil either flag.
            seq_sorted = seq_sorted && prev->seq < e.seq;
            time_sorted = time_sorted && (prev->timestamp_ms < e.timestamp_ms ||
                                          (prev->timestamp_ms == e.timestamp_ms && prev->seq < e.seq));
        }
        if (out.runs.empty() || out.runs.back().source != e.source_id) out.runs.push_back({e.source_id, 0});
        out.entries.push_back(make_compact(e, 0));
        // Ends count stored entries, not those of the input, so a refused entry leaves no gap
        // between runs.
        out.runs.back().end = static_cast<std::uint32_t>(out.entries.size());
        prev = &e;
    }
    const std::size_t n = out.entries.size();
    if (!time_sorted) {
        std::vector<TimeKey> keys(n);
        for (std::size_t i = 0; i < n; ++i)
            keys[i] = TimeKey{out.entries[i].timestamp_ms, out.entries[i].seq(), static_cast<std::uint32_t>(i)};
        sort_keys(keys);
        out.time_order.resize(n);
        for (std::size_t i = 0; i < n; ++i) out.time_order[i] = keys[i].index;
    }
    if (!seq_sorted) {
        out.seq_order.resize(n);
        for (std::size_t i = 0; i < n; ++i) out.seq_order[i] = static_cast<std::uint32_t>(i);
        std::sort(out.seq_order.begin(), out.seq_order.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return out.entries[a].seq() < out.entries[b].seq(); });
    }
    return out;
}

// Adding one number to every seq leaves their relative order alone, so time_order and seq_order
// stay valid without a new sort.
void number_prepared_from(PreparedBatch& batch, std::uint64_t first) {
    std::size_t keep = batch.size();
    if (first > kMaxSeq) {
        keep = 0;
    } else if (batch.size() > kMaxSeq - first + 1) {
        // The range includes both ends: a first number of kMaxSeq - 1 leaves room for two entries.
        // The check above keeps the subtraction from wrapping.
        keep = static_cast<std::size_t>(kMaxSeq - first + 1);
    }
    if (keep < batch.size()) {
        base::log::get("storage")->error("sequence numbers out of range: {} entries refused", batch.size() - keep);
        batch.entries.resize(keep);
        for (auto& run : batch.runs) run.end = std::min(run.end, static_cast<std::uint32_t>(keep));
        std::erase_if(batch.runs, [&](const PreparedBatch::SourceRun& run) { return run.end == 0; });
        // Entries are dropped from the end only, so the remaining indices need no renumbering.
        std::erase_if(batch.time_order, [&](std::uint32_t i) { return i >= keep; });
        std::erase_if(batch.seq_order, [&](std::uint32_t i) { return i >= keep; });
    }
    // The ordinal bits are still zero: the seq is the whole word.
    for (CompactEntry& e : batch.entries) e.seq_and_ordinal += first;
}

PreparedBatch split_prepared(PreparedBatch& batch, std::size_t at) {
    PreparedBatch rest;
    // Nothing lies beyond the cut: the batch stays whole and an empty one is returned.
    if (at >= batch.size()) return rest;
    const auto cut = static_cast<std::uint32_t>(at);
    rest.entries.assign(batch.entries.begin() + static_cast<std::ptrdiff_t>(at), batch.entries.end());
    batch.entries.resize(at);

    std::vector<PreparedBatch::SourceRun> kept;
    for (const auto& run : batch.runs) {
        if (run.end <= cut) {
            kept.push_back(run);
            continue;
        }
        // A run starts where the last kept one ends. Run ends 3, 8, 10 cut at 5 leave 3, 5 in the
        // batch and 3, 5 in the rest: the middle run is shared between both, and the last finds
        // begin already at the cut.
        const std::uint32_t begin = kept.empty() ? 0 : kept.back().end;
        if (begin < cut) kept.push_back({run.source, cut});
        rest.runs.push_back({run.source, run.end - cut});
    }
    batch.runs = std::move(kept);

    // Each order keeps its own entries in the order they had.
    const auto split_order = [cut](std::vector<std::uint32_t>& order, std::vector<std::uint32_t>& rest_order) {
        // An empty order means batch order, which holds for both parts too.
        if (order.empty()) return;
        std::vector<std::uint32_t> first;
        first.reserve(cut);
        rest_order.reserve(order.size() - cut);
        for (const std::uint32_t i : order) {
            if (i < cut) {
                first.push_back(i);
            } else {
                // The rest counts its entries from zero again, so its indices drop by the cut.
                rest_order.push_back(i - cut);
            }
        }
        order = std::move(first);
    };
    split_order(batch.time_order, rest.time_order);
    split_order(batch.seq_order, rest.seq_order);
    return rest;
}

}  // namespace trawlex::storage
