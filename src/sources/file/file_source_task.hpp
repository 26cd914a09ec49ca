#pragma once
// What a file source's task owns across its initial read and its tail, and the steps both share.

#include "base/malloc_tuning.hpp"
#include "base/result.hpp"
#include "base/uuid.hpp"
#include "entries/file_generations.hpp"
#include "formats/loaded_format.hpp"
#include "ingest/line_indexer.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/channel.hpp"
#include "storage/shared_index.hpp"
#include "types/index_entry.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trawlex::sources::file {

// How the initial read goes once the format is detected: the rest of the file is cut into
// chunks at line starts, `workers` of them indexed at a time on the pool and joined in file order;
// or, with `parallel` off, line by line in one pass, which is what the chunks must add up to.
struct InitialReadOptions {
    bool parallel = true;
    std::uint64_t chunk_bytes = std::uint64_t{4} << 20;
    // One per core this process may run on, up to 16.
    std::size_t workers = default_workers();
    // Gives the heap's free pages back to the system once a read in chunks has ended.
    void (*give_back_memory)() = base::give_back_free_heap;

    static std::size_t default_workers();
};

using TailClock = std::chrono::steady_clock;

// One file the tail reads: where its next read starts, what its last read left waiting, and the
// indexer that carries its last entry from one read to the next.
struct TailedFile {
    entries::OpenedFilePtr file;
    // Where the next tail read starts.
    std::uint64_t tail_offset = 0;
    // The bytes of an unterminated last line that the last read left unread (empty: none). The
    // line waits for its line feed; it is taken as it stands when this file's reading ends (a
    // truncation, a rotation, a stop, a replaced file gone quiet). Its text is kept because a
    // truncation takes it out of the file; the reader's line limit bounds it.
    std::string unterminated;
    // The length the last read saw, and when it last changed.
    std::uint64_t seen_length = 0;
    TailClock::time_point changed_at{};
    // None until the tail needs it (tail_line_indexer).
    std::optional<ingest::LineIndexer> indexer;

    bool holds_entry() const { return indexer && indexer->holds_entry(); }
};

struct FileTask {
    FileTask(base::Uuid id, std::string file_path, ::trawlex::runtime::ChannelPtr source_channel,
             storage::SharedIndexPtr shared_index, std::shared_ptr<ingest::SeqCounter> counter,
             ::trawlex::runtime::BlockingPool& blocking_pool);

    base::Uuid source_id;
    std::string path;
    ::trawlex::runtime::ChannelPtr channel;
    storage::SharedIndexPtr index;
    std::shared_ptr<ingest::SeqCounter> seq_counter;
    // Every open, stat and read of the user's file runs here, never on a runtime worker.
    ::trawlex::runtime::BlockingPool* pool;
    // Given to every line indexer of this file; none when the path names no file.
    std::optional<std::string> file_name;
    // None until a line indexer has detected one.
    formats::loader::FormatPtr format;
    // The file being read, held open: its entries are read back from it also once the path
    // names another file. The path is checked against it at every tail read.
    TailedFile current;
    // Files the path named before that are still read: a writer goes on writing to a file
    // renamed away until it is told to reopen the path. Each is read until it has stayed the same
    // for kReplacedQuietTime, or until it is no longer kept open for its rows; oldest first.
    std::vector<TailedFile> replaced;
    std::vector<types::IndexEntry> tail_pending;
    // False for a file whose size reads 0 while it holds content (those of /proc): it is read once
    // to its end and not tailed, since its size never tells what it holds.
    bool length_known = true;
    InitialReadOptions initial_read;
    // Set once the stop signal has arrived. The source is being removed then, so nothing more of
    // it may reach the index.
    std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);

    // What the tail's quiet times are measured with.
    TailClock::time_point (*now)() = &TailClock::now;

    bool stop_requested() const { return stopped->load(std::memory_order_acquire); }
};

// Opens the file at `path` (blocking) and tells which file it is.
base::Result<entries::OpenedFilePtr> open_source_file(const std::string& path);

// Makes `file` the one the task reads from now on, from its start; the current file's indexer
// stays.
void begin_file(FileTask& task, entries::OpenedFilePtr file);

// The indexer of a file the tail reads (the current one by default), made with the current
// format at its first use.
ingest::LineIndexer& tail_line_indexer(FileTask& task);
ingest::LineIndexer& tail_line_indexer(FileTask& task, TailedFile& tailed);

// Hands out the entry the indexer of a file the tail reads holds, if any, to `entries`: no line
// read after this joins it.
void release_held_entry(FileTask& task, std::vector<types::IndexEntry>& entries);
void release_held_entry(FileTask& task, TailedFile& tailed, std::vector<types::IndexEntry>& entries);

// Makes a format that a line indexer detected the current one, records it in the catalog and
// tells the page; a failed send is of no consequence. Does nothing once the task is stopped.
void record_detected_format(FileTask& task, formats::loader::FormatPtr format);

}  // namespace trawlex::sources::file
