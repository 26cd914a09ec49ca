#include "storage/prepared_batch.hpp"

#include "base/log.hpp"
#include "storage/entry_store.hpp"

#include <algorithm>

namespace trawlex::storage {

namespace {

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
        for (std::size_t r = 0; r + 2 < bounds.size(); r += 2) {
            std::inplace_merge(keys.begin() + static_cast<std::ptrdiff_t>(bounds[r]),
                               keys.begin() + static_cast<std::ptrdiff_t>(bounds[r + 1]),
                               keys.begin() + static_cast<std::ptrdiff_t>(bounds[r + 2]));
            merged.push_back(bounds[r + 2]);
        }
        if (merged.back() != keys.size()) merged.push_back(keys.size());
        bounds = std::move(merged);
    }
}

}  // namespace

PreparedBatch prepare_batch(std::span<const types::IndexEntry> batch) {
    PreparedBatch out;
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
            seq_sorted = seq_sorted && prev->seq < e.seq;
            time_sorted = time_sorted && (prev->timestamp_ms < e.timestamp_ms ||
                                          (prev->timestamp_ms == e.timestamp_ms && prev->seq < e.seq));
        }
        if (out.runs.empty() || out.runs.back().source != e.source_id) out.runs.push_back({e.source_id, 0});
        out.entries.push_back(make_compact(e, 0));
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

}  // namespace trawlex::storage
