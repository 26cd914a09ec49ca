#pragma once
// Reading many index entries back in one call: each file is opened once for the whole call.
// Blocking. A call fails as a whole only when it could open none of the files it needed (at the
// descriptor limit, say): rows of nothing but empty messages would pass for what the files hold.

#include "base/result.hpp"
#include "storage/snapshot.hpp"
#include "types/index_entry.hpp"
#include "types/log_entry.hpp"
#include "types/records.hpp"

#include <cstddef>
#include <limits>
#include <span>
#include <utility>
#include <vector>

namespace trawlex::entries {

inline constexpr std::size_t kWholeMessage = std::numeric_limits<std::size_t>::max();

// One row per entry, in input order. Only the message comes from the file; a row that cannot
// be read keeps its place with an empty message, and says so when its text is gone from the file.
// A caller that shows no more than `message_bound` bytes of a message lets a plain-text entry
// be read only in part: its message then holds more than `message_bound` bytes but not all, and
// `message_omitted_bytes` counts the entry's bytes not read (less its line end).
base::Result<std::vector<types::DisplayEntry>> display_entries(std::span<const types::IndexEntry> entries,
                                                               const storage::EntryReadSnapshot& snapshot,
                                                               std::size_t message_bound = kWholeMessage);

using ReadEntry = std::pair<types::IndexEntry, types::LogEntry>;

// The entries that could be read, in input order; the others are left out.
base::Result<std::vector<ReadEntry>> read_full_entries(std::span<const types::IndexEntry> entries,
                                                       const storage::EntryReadSnapshot& snapshot);

// The error of a call that could open none of its files (OpenFiles::open_failure).
base::Error no_file_opened(int errnum);

}  // namespace trawlex::entries
