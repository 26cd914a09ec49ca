#pragma once
// The one in-memory index of the app: every entry of every source in append order, the catalog
// of sources, and one filtered, time-ordered view per tab. It holds no log text. Every operation
// runs with the app's index mutex held by the caller and does no I/O.

#include "base/uuid.hpp"
#include "formats/loaded_format.hpp"
#include "storage/catalog.hpp"
#include "storage/compaction.hpp"
#include "storage/entry_store.hpp"
#include "storage/ordered_positions.hpp"
#include "storage/prepared_batch.hpp"
#include "storage/snapshot.hpp"
#include "storage/source_positions.hpp"
#include "storage/view.hpp"
#include "types/index_entry.hpp"
#include "types/records.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace trawlex::storage {

// Entries beyond this many are refused: view positions and histogram counts are 32 bits wide.
inline constexpr std::uint64_t kMaxEntries = (std::uint64_t{1} << 32) - 1;

struct EntryContext {
    std::uint64_t seq = 0;
    std::vector<types::IndexEntry> before;  // oldest first, ends with the nearest
    std::vector<types::IndexEntry> after;   // starts with the nearest
};

// The global entry list with its sequence-number lookup.
class LogIndex {
public:
    std::size_t size() const { return store_.size(); }
    types::IndexEntry at(std::size_t pos) const { return store_.at(pos); }
    // In request order; unknown seqs are skipped, a repeated seq repeats.
    std::vector<types::IndexEntry> get_by_seqs(std::span<const std::uint64_t> seqs) const;
    // The position of the entry with this seq, wherever it stands; none for a removed source's.
    std::optional<std::size_t> position_of_seq(std::uint64_t seq) const;
    // How many positions the lookup keeps in seq order besides the sources' own lists.
    std::size_t seq_list_size() const { return by_seq_.size(); }

    const EntryStore& store() const { return store_; }

private:
    friend class GlobalIndex;
    explicit LogIndex(const SourcePositions* by_source) : by_source_(by_source) {}

    // Whether the n entries from `pos` on, all of one source and not yet among its positions,
    // keep that source's entries in seq order.
    bool keeps_seq_order(std::uint32_t ordinal, std::size_t pos, std::size_t n) const;
    // After an append from `first_added` on, which kept each source in seq order or not: whether
    // every source still is. The first time one is not, by_seq_ takes the positions before the
    // append, which the caller then merges the appended ones into.
    bool still_in_seq_order(std::size_t first_added, bool kept);
    std::optional<std::size_t> stored_position_of_seq(std::uint64_t seq) const;

    EntryStore store_;
    // Each source appends its own entries in the order its seqs were drawn from the one counter,
    // so while every source's entries stand in seq order a seq is found by searching each
    // source's positions, and by_seq_ is left empty: it would cost 4 bytes an entry.
    const SourcePositions* by_source_;
    bool in_seq_order_ = true;
    OrderedPositions by_seq_;
};

class GlobalIndex {
public:
    // A smaller limit than kMaxEntries only serves tests of the limit.
    explicit GlobalIndex(std::uint64_t max_entries = kMaxEntries);
    // The entry list refers to by_source_.
    GlobalIndex(const GlobalIndex&) = delete;
    GlobalIndex& operator=(const GlobalIndex&) = delete;

    void push(const types::IndexEntry& entry);
    // The batch appender's path: the batch is merged into every view at once.
    void push_batch(std::span<const types::IndexEntry> batch);
    // The same for a batch prepared without the lock (prepare_batch), which leaves the lock
    // only the copy into the segments and the merges.
    void push_prepared(const PreparedBatch& batch);

    void create_tab(const std::string& tab_id);
    void destroy_tab(const std::string& tab_id);
    std::uint64_t switch_tab(const std::string& tab_id);
    void set_filter(LevelSet levels, SourceIdSet sources);
    void set_timestamp_filter(std::optional<std::int64_t> start_ms, std::optional<std::int64_t> end_ms);
    std::uint64_t total_count() const;
    std::vector<types::IndexEntry> get_window_entries(std::uint64_t offset, std::uint64_t limit) const;

    // Drops the source's entries from every view and lookup and its catalog records; later appends
    // and catalog records for it are dropped too, until restore_source. The entries stay in the
    // list, belonging to no source, until a compaction takes them out of memory.
    void remove_source(const base::Uuid& id);
    bool is_removed(const base::Uuid& id) const { return removed_.contains(id); }
    void restore_source(const base::Uuid& id) { removed_.erase(id); }

    // Catalog writers; each replaces an earlier value and is ignored for a removed source.
    void register_source_format(const base::Uuid& id, formats::loader::FormatPtr format);
    void register_source_path(const base::Uuid& id, std::string path);
    void register_source_meta(const base::Uuid& id, SourceMeta meta);
    // The status a source last sent, with its reason when it gave one; ignored for a source
    // without metadata.
    void set_source_status(const base::Uuid& id, std::string status, std::optional<std::string> reason);

    // The source's last `last` entries, oldest first, found by its own positions.
    std::vector<types::IndexEntry> entries_for_source(const base::Uuid& id, std::uint64_t last) const;
    // The seqs of what entries_for_source gives, without copying the entries.
    std::vector<std::uint64_t> seqs_for_source(const base::Uuid& id, std::uint64_t last) const;
    std::vector<EntryContext> get_context_for_seqs(std::span<const std::uint64_t> seqs, std::uint64_t before,
                                                   std::uint64_t after) const;
    // The number of the source's entries in the whole index, whatever the views show.
    std::uint64_t source_entry_count(const base::Uuid& id) const;
    // Every registered source with its entry count, as the source lists show them, in the order
    // the sources were first registered.
    std::vector<types::SourceInfo> source_infos() const;

    // Entries of removed sources still in the list.
    std::size_t retired_entries() const { return retired_entries_; }
    // The compaction's two steps under the lock (see compaction.hpp): none to begin when nothing
    // is retired; finish refuses a compaction begun before the index last changed shape.
    std::optional<Compaction> begin_compaction() const;
    bool finish_compaction(Compaction& c);

    HistogramSnapshot histogram_snapshot() const;
    EntryReadSnapshot entry_read_snapshot() const;
    SearchSnapshot search_snapshot() const;

    const std::string& active_tab() const { return active_tab_; }
    const LogIndex& index() const { return index_; }
    const SourceCatalog& catalog() const { return catalog_; }

private:
    const OrderedPositions* active_positions() const;
    const OrderedPositions& positions_of(const TabView& tab) const { return tab.own ? *tab.own : by_time_; }
    // The source's last `last` entries, oldest first: by_source_.at(ordinal, rank) for the ranks
    // from `first` below `end`; none for an unknown source.
    struct SourceRun {
        std::uint32_t ordinal = 0;
        std::size_t first = 0;
        std::size_t end = 0;
    };
    SourceRun last_of_source(const base::Uuid& id, std::uint64_t last) const;
    void rebuild(TabView& tab);
    // Merges positions in time order among themselves into the time order and every tab's view.
    void merge_into_views(std::span<const std::uint32_t> in_time);
    void drop_all_entries();
    void changed_shape();

    std::string active_tab_ = "default";
    LogIndex index_;
    SourceCatalog catalog_;
    std::map<std::string, TabView> tabs_;
    OrderedPositions by_time_;  // every entry by (timestamp, seq): the view of an open filter
    SourcePositions by_source_;  // each source's entries: its counts and the context walks
    std::unordered_set<base::Uuid, base::UuidHash> removed_;
    std::uint64_t max_entries_;
    std::uint64_t registrations_ = 0;
    std::size_t retired_entries_ = 0;
    // Changes whenever the views, the tabs or the list's order change other than by an append.
    std::uint64_t layout_epoch_ = 0;
    // The same, for a compaction being built without the lock to see that it is stale.
    std::shared_ptr<std::atomic<std::uint64_t>> shape_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

}  // namespace trawlex::storage
