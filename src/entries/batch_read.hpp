#pragma once
// Reading many index entries back in one call: each file is opened once for the whole call.
// Blocking; neither function fails as a whole.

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
// be read keeps its place with an empty message.
// A caller that shows no more than `message_bound` bytes of a message lets a plain-text entry
// be read only in part: its message then holds more than `message_bound` bytes but not all, and
// `message_omitted_bytes` counts the entry's bytes not read (less its line end).
std::vector<types::DisplayEntry> display_entries(std::span<const types::IndexEntry> entries,
                                                 const storage::EntryReadSnapshot& snapshot,
                                                 std::size_t message_bound = kWholeMessage);

using ReadEntry = std::pair<types::IndexEntry, types::LogEntry>;

// The entries that could be read, in input order; the others are left out.
std::vector<ReadEntry> read_full_entries(std::span<const types::IndexEntry> entries,
                                         const storage::EntryReadSnapshot& snapshot);

}  // namespace trawlex::entries
