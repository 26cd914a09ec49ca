#pragma once
// The entry operations over the shared index: each takes what it needs under the index lock,
// releases it, and only then reads files. Blocking; callers run these on the blocking pool.

#include "base/result.hpp"
#include "entries/batch_read.hpp"
#include "entries/entry_records.hpp"
#include "storage/shared_index.hpp"
#include "types/log_entry.hpp"
#include "types/records.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace trawlex::entries {

// fields_for answers for at most this many seqs, available_fields reads at most this many entries.
inline constexpr std::size_t kMaxFieldEntries = 500;

class EntryReader {
public:
    explicit EntryReader(storage::SharedIndexPtr index) : index_(std::move(index)) {}

    // The row operations take the most bytes of a message their caller shows, as
    // display_entries does.

    // Rows of the active tab's view from `first`, at most `limit` of them.
    std::vector<types::DisplayEntry> display_window(std::uint64_t first, std::uint64_t limit,
                                                    std::size_t message_bound = kWholeMessage) const;
    // Rows in request order; unknown seqs are left out.
    std::vector<types::DisplayEntry> by_seqs(std::span<const std::uint64_t> seqs,
                                             std::size_t message_bound = kWholeMessage) const;
    // The entry parsed in full, or the text of what went wrong.
    base::Result<types::LogEntry> entry_detail(std::uint64_t seq) const;
    // One result per requested seq, in request order; the neighbours come from the entry's own
    // source, whatever the views show.
    std::vector<ContextResult> context_for_seqs(std::span<const std::uint64_t> seqs, std::uint64_t before,
                                                std::uint64_t after,
                                                std::size_t message_bound = kWholeMessage) const;
    // The named fields of the entries of the first kMaxFieldEntries seqs.
    std::vector<EntryFieldValues> fields_for(std::span<const std::uint64_t> seqs,
                                             std::span<const std::string> fields) const;
    // The field names of the last kMaxFieldEntries entries of the active view, sorted byte-wise.
    std::vector<std::string> available_fields() const;

private:
    storage::SharedIndexPtr index_;
};

}  // namespace trawlex::entries
