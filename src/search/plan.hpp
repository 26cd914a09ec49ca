#pragma once
// The work of one search: every entry of every source with a known path, grouped by source and
// sorted by start offset. Items are positions into the snapshot's entry list, so the plan costs
// four bytes an entry and chunks share it instead of copying their items.

#include "base/uuid.hpp"
#include "entries/file_generations.hpp"
#include "formats/loaded_format.hpp"
#include "storage/snapshot.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace trawlex::search::engine {

// What a chunk needs of one entry.
struct ScanItem {
    std::uint64_t start_offset = 0;
    std::uint64_t end_offset = 0;  // past its last line; at most start_offset when indexed without it
    std::uint64_t seq = 0;
    std::uint64_t signature = 0;
};

// One source's entries, or those of one of the files a file source read.
struct SourcePlan {
    base::Uuid source_id;
    std::string path;
    entries::OpenedFilePtr file;  // the source's own file that `path` opens anew, held open while the plan lives
    formats::loader::FormatPtr format;     // null while the source's format is undetected
    std::vector<std::uint32_t> positions;  // into the entry list, by start offset ascending
};

struct Plan {
    storage::EntrySnapshot entries;
    std::vector<SourcePlan> sources;  // in the order their first entries stand in the list
};

// A run of one source's items, read in place from the plan.
class ChunkItems {
public:
    ChunkItems(const storage::EntrySnapshot& entries, std::span<const std::uint32_t> positions)
        : entries_(&entries), positions_(positions) {}

    std::size_t size() const { return positions_.size(); }
    bool empty() const { return positions_.empty(); }
    ScanItem operator[](std::size_t i) const {
        const storage::CompactEntry& e = entries_->compact(positions_[i]);
        return ScanItem{e.start_offset, e.start_offset + e.length(), e.seq(), e.signature};
    }
    std::uint64_t start_offset(std::size_t i) const { return entries_->compact(positions_[i]).start_offset; }
    std::uint64_t end_offset(std::size_t i) const {
        const storage::CompactEntry& e = entries_->compact(positions_[i]);
        return e.start_offset + e.length();
    }

private:
    const storage::EntrySnapshot* entries_;
    std::span<const std::uint32_t> positions_;
};

// Groups the snapshot's entries by source, leaving out sources without a path. A file source
// gives one group per file it read, each read through the file it holds open whatever its path
// names now (entries whose text is gone left out).
Plan plan_by_source(const storage::SearchSnapshot& snapshot);

}  // namespace trawlex::search::engine
