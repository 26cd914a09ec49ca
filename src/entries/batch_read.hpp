#pragma once
// Reading many index entries back in one call: each file is opened once for the whole call.
// Blocking; neither function fails as a whole.

#include "storage/snapshot.hpp"
#include "types/index_entry.hpp"
#include "types/log_entry.hpp"
#include "types/records.hpp"

#include <span>
#include <utility>
#include <vector>

namespace trawlex::entries {

// One row per entry, in input order. Only the message comes from the file; a row that cannot
// be read keeps its place with an empty message.
std::vector<types::DisplayEntry> display_entries(std::span<const types::IndexEntry> entries,
                                                 const storage::EntryReadSnapshot& snapshot);

using ReadEntry = std::pair<types::IndexEntry, types::LogEntry>;

// The entries that could be read, in input order; the others are left out.
std::vector<ReadEntry> read_full_entries(std::span<const types::IndexEntry> entries,
                                         const storage::EntryReadSnapshot& snapshot);

}  // namespace trawlex::entries
