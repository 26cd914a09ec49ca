#pragma once
// One chunk of a search: re-reads the chunk's part of its file and tests each of its entries
// once, on its first line and its continuation lines. Blocking; runs on the pool for blocking
// work.

#include "entries/open_files.hpp"
#include "search/chunk_report.hpp"
#include "search/compiled_matcher.hpp"
#include "search/line_reader.hpp"
#include "search/plan.hpp"

#include <atomic>
#include <cstdint>
#include <string>

namespace trawlex::formats::loader {
struct LoadedFormat;
}

namespace trawlex::search::engine {

inline constexpr std::size_t kBatchMatches = 500;
// Reports at least this often, so the scanned count moves without matches too.
inline constexpr std::uint64_t kReportEveryLines = 100'000;
inline constexpr std::uint64_t kCancelCheckLines = 1'000;

// `items` sorted by start offset; `format` null when the source has none yet. Everything goes
// out through `report`: batches, then possibly ChunkCancelled; or one ChunkError when the file
// cannot be opened or sought. Stops early once `report` says nobody reads. Of a longer line only
// the first `max_line` bytes are tested; of an entry, as of its read-back, no more than its first
// `max_entry` bytes. Each entry counts as one tested line.
void scan_chunk(const std::string& path, ChunkItems items, const formats::loader::LoadedFormat* format,
                const matcher::CompiledMatcher& matcher, const std::atomic<bool>& cancel, const ReportFn& report,
                std::size_t max_line = kMaxLineKept, std::size_t max_entry = entries::kMaxEntryBytes);

}  // namespace trawlex::search::engine
