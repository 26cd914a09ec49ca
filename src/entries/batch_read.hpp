#pragma once
// Reading many index entries back in one call: each file is opened once for the whole call.
// Blocking. A call fails as a whole only when it could open none of the files it needed (at the
// descriptor limit, say): rows of nothing but empty messages would pass for what the files hold.

#include "base/result.hpp"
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
base::Result<std::vector<types::DisplayEntry>> display_entries(std::span<const types::IndexEntry> entries,
                                                               const storage::EntryReadSnapshot& snapshot);

using ReadEntry = std::pair<types::IndexEntry, types::LogEntry>;

// The entries that could be read, in input order; the others are left out.
base::Result<std::vector<ReadEntry>> read_full_entries(std::span<const types::IndexEntry> entries,
                                                       const storage::EntryReadSnapshot& snapshot);

// The error of a call that could open none of its files (OpenFiles::open_failure).
base::Error no_file_opened(int errnum);

}  // namespace trawlex::entries
