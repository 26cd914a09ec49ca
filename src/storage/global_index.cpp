/*
 * Appends log entries to one list and answers queries through lists of positions into it: by time,
 * by source, by tab filter and, once some source's entries stand out of seq order, by seq. A batch
 * is stored run by run and its positions are merged afterwards, since the comparators read the
 * entries through the store. Removing a source takes its positions out of the views and the
 * per-source lists but leaves its entries in place, unless no live entry remains; a compaction
 * later closes the gaps and renumbers the positions. Changes other than plain appends raise an
 * epoch, by which a compaction begun earlier is refused.
 */
#include "storage/global_index.hpp"

#include "base/log.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

namespace trawlex::storage {

namespace {

// Marks a batch index that was not stored. It cannot clash with a real position: at most
// kMaxEntries entries are held, so the highest position is one below this value.
constexpr std::uint32_t kNoPosition = std::numeric_limits<std::uint32_t>::max();

// Orders positions by the entries they refer to, so the entries must be in the store before their
// positions are sorted or merged. The seq settles equal timestamps, which keeps their order the
// same in every view.
struct TimeOrder {
    const EntryStore& store;
    bool operator()(std::uint32_t a, std::uint32_t b) const {
        const CompactEntry& x = store.compact(a);
        const CompactEntry& y = store.compact(b);
        if (x.timestamp_ms != y.timestamp_ms) return x.timestamp_ms < y.timestamp_ms;
        return x.seq() < y.seq();
    }
};

// Needed because list position and seq order differ once batches of several sources interleave.
struct SeqOrder {
    const EntryStore& store;
    bool operator()(std::uint32_t a, std::uint32_t b) const { return store.compact(a).seq() < store.compact(b).seq(); }
};

// A bitmap over the list's positions, set at the entries of the ordinals for which chosen(o) holds.
template <class Chosen>
std::vector<std::uint64_t> source_bitmap(const SourcePositions& by_source, std::size_t size, Chosen&& chosen) {
    // Rounded up to whole words: 130 positions take 3 words, an empty list none.
    std::vector<std::uint64_t> bits((size + 63) / 64, 0);
    for (std::uint32_t ordinal = 0; ordinal < by_source.ordinals(); ++ordinal) {
        if (!chosen(ordinal)) continue;
        // Sets single bits up to a word boundary, then whole words, then the remaining bits. A run
        // of 80 from position 60 sets bits 60 to 63, fills the word for 64 to 127 and sets 128 to
        // 139.
        by_source.for_each_run(ordinal, [&](std::uint32_t first, std::size_t n) {
            std::size_t p = first;
            const std::size_t end = first + n;
            while (p < end && (p & 63) != 0) bits[p >> 6] |= std::uint64_t{1} << (p & 63), ++p;
            while (p + 64 <= end) bits[p >> 6] = ~std::uint64_t{0}, p += 64;
            while (p < end) bits[p >> 6] |= std::uint64_t{1} << (p & 63), ++p;
        });
    }
    return bits;
}

bool has_bit(const std::vector<std::uint64_t>& bits, std::uint32_t p) { return (bits[p >> 6] >> (p & 63)) & 1; }

// Gives the position lists the level of each position they take in, read from the level byte
// without touching the entry.
struct LevelOf {
    const EntryStore& store;
    types::LogLevel operator()(std::uint32_t p) const { return store.level(p); }
};

}  // namespace

// The stored lookup can still find a removed source's entry, by the direct try or in by_seq_, so
// the ordinal is checked here before the position is given out.
std::optional<std::size_t> LogIndex::position_of_seq(std::uint64_t seq) const {
    const auto pos = stored_position_of_seq(seq);
    if (pos && store_.retired(store_.compact(*pos).ordinal())) return std::nullopt;
    return pos;
}

std::optional<std::size_t> LogIndex::stored_position_of_seq(std::uint64_t seq) const {
    // Without interleaved sources or removals an entry stands where its seq says: try there first.
    if (store_.size() > 0) {
        // With a first seq of 100, seq 105 is tried at position 5. The test against `first` must
        // precede the subtraction, which would wrap for a smaller seq, and the final comparison
        // confirms the guess, which gaps or interleaving can make wrong.
        const std::uint64_t first = store_.compact(0).seq();
        if (seq >= first && seq - first < store_.size() && store_.compact(seq - first).seq() == seq) return seq - first;
    }
    if (in_seq_order_) {
        // Nothing tells which source drew the seq, so each one's positions are searched in turn. A
        // removed source has none left here.
        for (std::uint32_t ordinal = 0; ordinal < by_source_->ordinals(); ++ordinal) {
            const auto at =
                by_source_->position_of_seq(ordinal, seq, [&](std::uint32_t p) { return store_.compact(p).seq(); });
            if (at) return *at;
        }
        return std::nullopt;
    }
    // The search stops at the first entry whose seq is not below the wanted one, so equality must
    // still be checked: looking for 7 among 5 and 9 lands on 9.
    const std::uint32_t* at = by_seq_.partition_point([&](std::uint32_t p) { return store_.compact(p).seq() < seq; });
    if (at == nullptr || store_.compact(*at).seq() != seq) return std::nullopt;
    return *at;
}

// The entries must already be in the store but not yet in by_source_, or the last held entry would
// be one of the new ones. Equal seqs count as out of order. After a held seq of 40, a run of 41,
// 45, 43 fails at 43.
bool LogIndex::keeps_seq_order(std::uint32_t ordinal, std::size_t pos, std::size_t n) const {
    if (n == 0) return true;
    const std::size_t held = by_source_->count(ordinal);
    if (held > 0 && store_.compact(by_source_->at(ordinal, held - 1)).seq() >= store_.compact(pos).seq()) return false;
    for (std::size_t p = pos + 1; p < pos + n; ++p)
        if (store_.compact(p - 1).seq() >= store_.compact(p).seq()) return false;
    return true;
}

// False tells the caller to merge the appended positions into by_seq_. The switch goes one way:
// once in_seq_order_ is false, by_seq_ is kept up by every append until drop_all_entries resets
// both.
bool LogIndex::still_in_seq_order(std::size_t first_added, bool kept) {
    if (!in_seq_order_) return false;
    if (kept) return true;
    in_seq_order_ = false;
    // Just the positions before the append are sorted here; including the appended ones would
    // enter them twice when the caller merges them.
    std::vector<std::uint32_t> before(first_added);
    for (std::size_t i = 0; i < first_added; ++i) before[i] = static_cast<std::uint32_t>(i);
    std::ranges::sort(before, SeqOrder{store_});
    by_seq_.assign(before, LevelOf{store_});
    return false;
}

std::vector<types::IndexEntry> LogIndex::get_by_seqs(std::span<const std::uint64_t> seqs) const {
    std::vector<types::IndexEntry> out;
    out.reserve(seqs.size());
    for (std::uint64_t seq : seqs)
        if (auto pos = position_of_seq(seq)) out.push_back(store_.at(*pos));
    return out;
}

// index_ is constructed before by_source_, which is fine as it merely stores the address. Capping
// the limit keeps every position within 32 bits.
GlobalIndex::GlobalIndex(std::uint64_t max_entries)
    : index_(&by_source_), max_entries_(std::min(max_entries, kMaxEntries)) {
    // active_tab_ starts out as this id, so the view queries have a tab to read from the start.
    tabs_.emplace("default", TabView{});
}

void GlobalIndex::push(const types::IndexEntry& entry) { push_batch(std::span(&entry, 1)); }

void GlobalIndex::push_batch(std::span<const types::IndexEntry> batch) { push_prepared(prepare_batch(batch)); }

// Each run covers the batch indexes from the previous run's end up to its own, all of one source.
// The runs are stored first, then the batch's prepared seq and time orders are turned into list
// positions and merged, so no sort of the batch is needed here.
void GlobalIndex::push_prepared(const PreparedBatch& batch) {
    EntryStore& store = index_.store_;
    const auto first = static_cast<std::uint32_t>(store.size());
    struct Stored {
        std::uint32_t begin, count;
    };
    std::vector<Stored> stored;  // the parts of the batch that were stored, in batch order
    stored.reserve(batch.runs.size());
    bool all_stored = true;
    bool kept_seq_order = true;
    std::uint32_t begin = 0;
    for (const PreparedBatch::SourceRun& run : batch.runs) {
        const std::uint32_t count = run.end - begin;
        // A stopped source's last flush may race its removal: its entries stay out.
        const bool removed = removed_.contains(run.source);
        // The removal is tested first so that a removed source is not given a fresh ordinal by
        // ordinal_for.
        const auto ordinal = removed ? std::nullopt : store.ordinal_for(run.source);
        if (!removed && !ordinal)
            base::log::get("storage")->error("too many sources: entries of {} refused", run.source.to_string());
        std::uint32_t take = 0;
        if (ordinal) {
            // Takes what still fits. With a limit of 100 and 97 entries held, a run of 5 stores 3;
            // if it began at index 4 of a batch of 10, the log reports 10 - 4 - 3 = 3 refused, the
            // later runs included.
            take = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, max_entries_ - store.size()));
            const auto pos = static_cast<std::uint32_t>(store.size());
            store.append_run(&batch.entries[begin], take, *ordinal);
            // Must stand between the two appends: it reads the new entries from the store and
            // compares them with the source's last position before them.
            if (kept_seq_order && index_.in_seq_order_) kept_seq_order = index_.keeps_seq_order(*ordinal, pos, take);
            // With nothing taken there is no entry at `pos` to read a seq from.
            if (take > 0) by_source_.append_run(*ordinal, pos, take, store.compact(pos).seq());
            stored.push_back({begin, take});
        }
        if (take < count) all_stored = false;
        if (ordinal && take < count) {
            base::log::get("storage")->error("the index holds {} entries, its limit: {} entries refused", store.size(),
                                             batch.size() - begin - take);
            // The list is full, so the runs after this one would find no room either.
            break;
        }
        // Also reached when a run was refused for its source, so that the next run still starts at
        // its own entries.
        begin = run.end;
    }
    const std::size_t added = store.size() - first;
    if (added == 0) return;

    // Positions in a batch order: batch index i stands at first + i unless parts were left out.
    std::vector<std::uint32_t> position;
    // Parts left out shift what follows them. With first = 100 and a batch of 6 whose indexes 2
    // and 3 were refused, the table reads 100, 101, none, none, 102, 103.
    if (!all_stored) {
        position.assign(batch.size(), kNoPosition);
        std::uint32_t next = first;
        for (const Stored& part : stored)
            for (std::uint32_t i = part.begin; i < part.begin + part.count; ++i) position[i] = next++;
    }
    // Turns an order of batch indexes into list positions. An empty order stands for the batch's
    // own order, and leaving out refused entries does not disturb the order of the rest.
    auto positions_in = [&](const std::vector<std::uint32_t>& order) {
        std::vector<std::uint32_t> out;
        out.reserve(added);
        if (all_stored) {
            if (order.empty())
                for (std::uint32_t i = 0; i < added; ++i) out.push_back(first + i);
            else
                for (std::uint32_t i : order) out.push_back(first + i);
            return out;
        }
        for (std::size_t k = 0; k < batch.size(); ++k) {
            const std::uint32_t p = position[order.empty() ? k : order[k]];
            if (p != kNoPosition) out.push_back(p);
        }
        return out;
    };

    // Read before still_in_seq_order, which may clear the flag. That change counts as a change of
    // shape because a compaction begun before it took no by_seq_ snapshot and would leave stale
    // positions there.
    const bool was_in_seq_order = index_.in_seq_order_;
    if (!index_.still_in_seq_order(first, kept_seq_order))
        index_.by_seq_.merge(positions_in(batch.seq_order), SeqOrder{store}, LevelOf{store});
    if (was_in_seq_order != index_.in_seq_order_) changed_shape();
    merge_into_views(positions_in(batch.time_order));
}

// `in_time` must be sorted by TimeOrder already; picking out the passing positions keeps that
// order, so each merge gets sorted input.
void GlobalIndex::merge_into_views(std::span<const std::uint32_t> in_time) {
    const EntryStore& store = index_.store_;
    const TimeOrder by_time{store};
    const LevelOf level_of{store};
    by_time_.merge(in_time, by_time, level_of);
    std::vector<std::uint32_t> passing;
    for (auto& [id, tab] : tabs_) {
        // A tab without a list of its own shows by_time_, which has just taken the new positions.
        if (!tab.own) continue;
        // Compiled anew for each merge, since the batch may have added sources to the table.
        const CompiledFilter filter(tab.filter, store.sources());
        passing.clear();
        for (std::uint32_t p : in_time)
            if (filter.passes(store.compact(p))) passing.push_back(p);
        tab.own->merge(passing, by_time, level_of);
    }
}

void GlobalIndex::rebuild(TabView& tab) {
    changed_shape();
    // Without a list of its own the tab reads by_time_ through positions_of, so an open filter
    // costs no second copy.
    if (tab.filter.is_open()) {
        tab.own.reset();
        return;
    }
    // Filtering the index's own time order keeps the order without a sort. Blocks wholly in or out
    // of the filter are decided from their counts and ends; within the others a level is read
    // from the byte beside the entry, a source from a bitmap of the chosen sources' positions, and
    // a timestamp only in the blocks at the ends of a time range.
    const EntryStore& store = index_.store_;
    const CompiledFilter filter(tab.filter, store.sources());
    std::vector<std::uint64_t> chosen;
    if (filter.restricts_sources())
        chosen = source_bitmap(by_source_, store.size(), [&](std::uint32_t o) { return filter.selects_ordinal(o); });
    // Blocks of by_time_ are in time order, so the first and last items bound the timestamps of
    // the whole block.
    const auto cover = [&](const PositionBlock& b) {
        return filter.cover(b, store.compact(b.items.front()).timestamp_ms, store.compact(b.items.back()).timestamp_ms);
    };
    const auto keep = [&](std::uint32_t p, BlockCover covered) {
        if (!filter.passes_level(store.level(p))) return false;
        if (filter.restricts_sources() && !has_bit(chosen, p)) return false;
        return covered == BlockCover::some_in_time || filter.passes_time(store.compact(p).timestamp_ms);
    };
    OrderedPositions built;
    built.assign_filtered(by_time_.blocks(), cover, keep, std::identity{}, LevelOf{store});
    tab.own = std::move(built);
}

// An existing tab of this id is replaced and loses its filter.
void GlobalIndex::create_tab(const std::string& tab_id) {
    changed_shape();
    tabs_.insert_or_assign(tab_id, TabView{});
}

// If the active tab goes, active_tab_ keeps its id, and counts and windows come back empty until
// another tab is chosen.
void GlobalIndex::destroy_tab(const std::string& tab_id) {
    changed_shape();
    tabs_.erase(tab_id);
}

std::uint64_t GlobalIndex::switch_tab(const std::string& tab_id) {
    active_tab_ = tab_id;
    return total_count();
}

// Changes the active tab's levels and sources and leaves its time range as it was;
// set_timestamp_filter does the reverse. Without an active tab the call does nothing.
void GlobalIndex::set_filter(LevelSet levels, SourceIdSet sources) {
    auto it = tabs_.find(active_tab_);
    if (it == tabs_.end()) return;
    it->second.filter.levels = std::move(levels);
    it->second.filter.sources = std::move(sources);
    rebuild(it->second);
}

void GlobalIndex::set_timestamp_filter(std::optional<std::int64_t> start_ms, std::optional<std::int64_t> end_ms) {
    auto it = tabs_.find(active_tab_);
    if (it == tabs_.end()) return;
    it->second.filter.start_ms = start_ms;
    it->second.filter.end_ms = end_ms;
    rebuild(it->second);
}

// Null when the active id names no tab, which the callers treat as an empty view.
const OrderedPositions* GlobalIndex::active_positions() const {
    auto it = tabs_.find(active_tab_);
    return it == tabs_.end() ? nullptr : &positions_of(it->second);
}

std::uint64_t GlobalIndex::total_count() const {
    const OrderedPositions* view = active_positions();
    return view ? view->size() : 0;
}

std::vector<types::IndexEntry> GlobalIndex::get_window_entries(std::uint64_t offset, std::uint64_t limit) const {
    std::vector<types::IndexEntry> out;
    const OrderedPositions* view = active_positions();
    if (view == nullptr || offset >= view->size()) return out;
    std::vector<std::uint32_t> positions;
    // The offset is below the size here, so the subtraction cannot wrap: in a view of 10, offset 8
    // and limit 5 give 2 positions. A huge limit is cut the same way, without adding it to the
    // offset.
    view->slice(offset, std::min<std::uint64_t>(limit, view->size() - offset), positions);
    out.reserve(positions.size());
    for (std::uint32_t p : positions) out.push_back(index_.store_.at(p));
    return out;
}

void GlobalIndex::remove_source(const base::Uuid& id) {
    // Recorded even for a source with no entries yet, so that batches still on their way are
    // refused.
    removed_.insert(id);
    catalog_.remove(id);
    EntryStore& store = index_.store_;
    const auto ordinal = store.find_ordinal(id);
    if (!ordinal) return;
    const std::size_t count = by_source_.count(*ordinal);
    // Done before the test for an empty source, so that a source with an ordinal but no entries
    // gives it up too.
    store.retire(*ordinal);
    if (count == 0) return;
    changed_shape();
    retired_entries_ += count;
    // Nothing live is left, so the whole list can go at once and no compaction is needed.
    if (retired_entries_ == store.size()) {
        by_source_.clear(*ordinal);
        drop_all_entries();
        return;
    }
    // The views leave the source out now, tested against a bitmap of its positions rather than by
    // reading every entry. The list keeps its entries, so no position moves, and the seq order may
    // keep them (lookups skip a retired ordinal) until a compaction.
    const std::vector<std::uint64_t> gone =
        source_bitmap(by_source_, store.size(), [&](std::uint32_t o) { return o == *ordinal; });
    // Comes after the bitmap, which is built from these positions.
    by_source_.clear(*ordinal);
    const LevelOf level_of{store};
    // Sends every block through the test of its single positions, since a block's counts are not
    // consulted for the removed source.
    const auto walk = [](const PositionBlock&) { return BlockCover::some; };
    const auto keep = [&](std::uint32_t p, BlockCover) { return !has_bit(gone, p); };
    const auto without = [&](OrderedPositions& list) {
        OrderedPositions kept;
        kept.assign_filtered(list.blocks(), walk, keep, std::identity{}, level_of);
        list = std::move(kept);
    };
    without(by_time_);
    for (auto& [tab_id, tab] : tabs_)
        if (tab.own) without(*tab.own);
}

// finish_compaction decides by layout_epoch_ under the lock; the atomic copy is a hint for the
// builder and guards no other data, so relaxed order is enough.
void GlobalIndex::changed_shape() {
    ++layout_epoch_;
    shape_->store(layout_epoch_, std::memory_order_relaxed);
}

// Leaves by_source_ and the epoch to the caller, which must clear the last source's positions and
// call changed_shape.
void GlobalIndex::drop_all_entries() {
    index_.store_.clear();
    index_.by_seq_ = OrderedPositions{};
    index_.in_seq_order_ = true;
    by_time_ = OrderedPositions{};
    // A filtered tab gets an empty list rather than none: without one it would follow by_time_ and
    // show later entries its filter excludes.
    for (auto& [tab_id, tab] : tabs_)
        if (tab.own) tab.own.emplace();
    retired_entries_ = 0;
}

// Takes snapshots and changes nothing, so the index can go on appending while the copy is built.
// Tabs without a list of their own are left out, as by_time_ serves them.
std::optional<Compaction> GlobalIndex::begin_compaction() const {
    if (retired_entries_ == 0) return std::nullopt;
    Compaction c;
    c.epoch = layout_epoch_;
    c.shape = shape_;
    c.entries = index_.store_.snapshot();
    c.by_time = by_time_.snapshot();
    if (!index_.in_seq_order_) c.by_seq = index_.by_seq_.snapshot();
    for (const auto& [tab_id, tab] : tabs_)
        if (tab.own) c.views.emplace_back(tab_id, tab.own->snapshot());
    return c;
}

// A refusal leaves the index as it was. With an equal epoch nothing but appends has happened since
// the snapshots, so the prepared lists hold for the old entries and just the later ones must be
// added.
bool GlobalIndex::finish_compaction(Compaction& c) {
    if (c.epoch != layout_epoch_) return false;
    EntryStore& store = index_.store_;
    const std::size_t replaced = c.entries.size();
    const std::size_t live = c.ranks.live_count();
    // With 10 entries replaced and 3 of them retired, 7 stay and the shift is 3: entries that
    // arrived at 10 to 13 now stand at 7 to 10.
    const std::size_t shift = replaced - live;
    // What arrived since the snapshots: none of it retired, or the epoch would have changed.
    const std::size_t arrived = store.size() - replaced;
    // Must come before the sorts and merges below, whose comparators look up the new positions in
    // the store.
    store.replace_prefix(std::move(c.segments), live, replaced);
    std::vector<std::uint32_t> late(arrived);
    for (std::size_t i = 0; i < arrived; ++i) late[i] = static_cast<std::uint32_t>(live + i);
    by_time_ = std::move(c.new_by_time);
    // The tab must still exist: destroying one would have changed the epoch.
    for (auto& [tab_id, view] : c.new_views) tabs_.at(tab_id).own = std::move(view);
    if (c.new_by_seq) {
        const SeqOrder by_seq{store};
        std::sort(late.begin(), late.end(), by_seq);
        c.new_by_seq->merge(late, by_seq, LevelOf{store});
        index_.by_seq_ = std::move(*c.new_by_seq);
    }
    // Sorted again because merge_into_views needs time order, while the positions stand in append
    // order or, after the block above, in seq order.
    std::sort(late.begin(), late.end(), TimeOrder{store});
    merge_into_views(late);
    // Old positions go through the ranks and later ones move down by the shift. Retired sources
    // have no positions here, so the ranks are asked about live entries alone.
    by_source_.remap([&](std::uint32_t p) {
        return p < replaced ? c.ranks.moved(p) : static_cast<std::uint32_t>(p - shift);
    });
    retired_entries_ = 0;
    // Positions have moved, so another compaction begun from the same state is refused from here
    // on.
    changed_shape();
    return true;
}

void GlobalIndex::register_source_format(const base::Uuid& id, formats::loader::FormatPtr format) {
    if (!is_removed(id)) catalog_.formats.insert_or_assign(id, std::move(format));
}

void GlobalIndex::register_source_path(const base::Uuid& id, std::string path) {
    if (!is_removed(id)) catalog_.paths.insert_or_assign(id, std::move(path));
}

void GlobalIndex::register_source_meta(const base::Uuid& id, SourceMeta meta) {
    if (is_removed(id)) return;
    // A source registered again (a restarted command) keeps its place in the list.
    auto [it, added] = catalog_.metas.try_emplace(id);
    // The old order is read from the record before the next line overwrites it; the counter
    // advances for new records alone.
    meta.order = added ? registrations_++ : it->second.order;
    it->second = std::move(meta);
}

// A status without a reason clears the earlier reason.
void GlobalIndex::set_source_status(const base::Uuid& id, std::string status, std::optional<std::string> reason) {
    const auto known = catalog_.metas.find(id);
    if (known == catalog_.metas.end()) return;
    known->second.status = std::move(status);
    known->second.reason = std::move(reason);
}

// With 5 entries, a `last` of 2 gives ranks 3 to 4 and a `last` of 9 gives all five. An unknown
// source gets an empty run.
GlobalIndex::SourceRun GlobalIndex::last_of_source(const base::Uuid& id, std::uint64_t last) const {
    const auto ordinal = index_.store_.find_ordinal(id);
    if (!ordinal) return {};
    const std::size_t count = by_source_.count(*ordinal);
    return {*ordinal, count - static_cast<std::size_t>(std::min<std::uint64_t>(last, count)), count};
}

std::vector<types::IndexEntry> GlobalIndex::entries_for_source(const base::Uuid& id, std::uint64_t last) const {
    const SourceRun run = last_of_source(id, last);
    std::vector<types::IndexEntry> out;
    out.reserve(run.end - run.first);
    for (std::size_t rank = run.first; rank < run.end; ++rank)
        out.push_back(index_.store_.at(by_source_.at(run.ordinal, rank)));
    return out;
}

std::vector<std::uint64_t> GlobalIndex::seqs_for_source(const base::Uuid& id, std::uint64_t last) const {
    const SourceRun run = last_of_source(id, last);
    std::vector<std::uint64_t> out;
    out.reserve(run.end - run.first);
    for (std::size_t rank = run.first; rank < run.end; ++rank)
        out.push_back(index_.store_.compact(by_source_.at(run.ordinal, rank)).seq());
    return out;
}

std::vector<EntryContext> GlobalIndex::get_context_for_seqs(std::span<const std::uint64_t> seqs, std::uint64_t before,
                                                            std::uint64_t after) const {
    std::vector<EntryContext> out;
    out.reserve(seqs.size());
    const EntryStore& store = index_.store_;
    for (std::uint64_t seq : seqs) {
        // Added before the lookup, so the result has one context per requested seq, in request
        // order; an unknown seq keeps empty lists.
        EntryContext& ctx = out.emplace_back();
        ctx.seq = seq;
        const auto m = index_.position_of_seq(seq);
        if (!m) continue;
        // The source's own positions, by rank: a walk never passes the other sources' entries.
        const std::uint32_t ordinal = store.compact(*m).ordinal();
        const std::size_t rank = by_source_.rank_of(ordinal, static_cast<std::uint32_t>(*m));
        // Both sides are clamped to what the source has. For rank 4 of 6 entries, later is 1, so
        // asking for 10 on each side gives ranks 0 to 3 before and rank 5 after. Neighbours follow
        // the source's append order, not the timestamps.
        const std::size_t later = by_source_.count(ordinal) - rank - 1;
        const std::size_t first = rank - static_cast<std::size_t>(std::min<std::uint64_t>(before, rank));
        const std::size_t end = rank + 1 + static_cast<std::size_t>(std::min<std::uint64_t>(after, later));
        ctx.before.reserve(rank - first);
        for (std::size_t r = first; r < rank; ++r) ctx.before.push_back(store.at(by_source_.at(ordinal, r)));
        ctx.after.reserve(end - rank - 1);
        for (std::size_t r = rank + 1; r < end; ++r) ctx.after.push_back(store.at(by_source_.at(ordinal, r)));
    }
    return out;
}

std::vector<types::SourceInfo> GlobalIndex::source_infos() const {
    // Pointers into the catalog are sorted, so no metadata is copied until each result is filled
    // in.
    std::vector<const MetaMap::value_type*> listed;
    listed.reserve(catalog_.metas.size());
    for (const auto& source : catalog_.metas) listed.push_back(&source);
    std::ranges::sort(listed, {}, [](const MetaMap::value_type* source) { return source->second.order; });
    std::vector<types::SourceInfo> out;
    out.reserve(listed.size());
    for (const auto* source : listed) {
        const auto& [id, meta] = *source;
        types::SourceInfo info;
        info.id = id;
        info.name = meta.name;
        info.source_type = meta.source_type;
        info.status = meta.status;
        info.reason = meta.reason;
        info.entry_count = source_entry_count(id);
        out.push_back(std::move(info));
    }
    return out;
}

std::uint64_t GlobalIndex::source_entry_count(const base::Uuid& id) const {
    const auto ordinal = index_.store_.find_ordinal(id);
    return ordinal ? by_source_.count(*ordinal) : 0;
}

// Positions and entries are taken in one call under the caller's lock, so each position refers to
// an entry in the same snapshot. Without an active tab the positions stay empty.
HistogramSnapshot GlobalIndex::histogram_snapshot() const {
    HistogramSnapshot s;
    if (const OrderedPositions* view = active_positions()) s.positions = view->snapshot();
    s.entries = index_.store_.snapshot();
    return s;
}

EntryReadSnapshot GlobalIndex::entry_read_snapshot() const { return EntryReadSnapshot{catalog_.paths, catalog_.formats}; }

// Takes the whole list rather than the active view, so entries of removed sources not yet
// compacted are in it, under the retired id.
SearchSnapshot GlobalIndex::search_snapshot() const {
    return SearchSnapshot{index_.store_.snapshot(), catalog_.paths, catalog_.formats};
}

}  // namespace trawlex::storage
