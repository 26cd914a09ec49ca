#pragma once
// A file source: indexes a file from its first byte to its end, then follows what is written to
// it. It keeps no log text, only index entries with byte offsets into the file.

#include "base/result.hpp"
#include "base/uuid.hpp"
#include "ingest/line_indexer.hpp"
#include "ingest/stream_ingestor.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/channel.hpp"
#include "sources/file/file_source_lines.hpp"
#include "sources/file/file_source_task.hpp"
#include "sources/source_handle.hpp"
#include "sources/stop_signal.hpp"
#include "storage/shared_index.hpp"
#include "types/index_entry.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace trawlex::sources::file {

// The initial read appends once this many entries are pending, and reports progress after
// every kProgressEveryBatches-th such append.
inline constexpr std::size_t kInitialBatchEntries = 1000;
inline constexpr std::uint32_t kProgressEveryBatches = 50;
// The tail appends once this many entries are pending, or at the next tick.
inline constexpr std::size_t kTailBatchEntries = 100;
inline constexpr std::chrono::milliseconds kTailTick{50};
inline constexpr std::chrono::milliseconds kWatchDebounce{50};
// Watcher results waiting for the task; beyond this the watcher's thread waits.
inline constexpr std::size_t kWatchQueueCapacity = 100;
// A file the path named before is read on while its writer goes on (until it is told to reopen
// the path), and no more once it has stayed the same this long.
inline constexpr std::chrono::milliseconds kReplacedQuietTime{5000};
// The tail's last entry is held for lines that may still join it, as a stream's is, until the
// file has stayed the same this long.
inline constexpr std::chrono::milliseconds kHeldEntryWait = ingest::StreamIngestor::kQuietTime;

// Starts the task detached (kind "File") and returns its handle, which holds the stop sender.
// `pool` runs the task's file I/O and must outlive the task.
FileSource spawn_file_source(const asio::any_io_executor& executor, ::trawlex::runtime::BlockingPool& pool,
                             base::Uuid source_id, std::string path, ::trawlex::runtime::ChannelPtr channel,
                             storage::SharedIndexPtr index, std::shared_ptr<ingest::SeqCounter> seq_counter);

// The initial read, then the tail until the stop signal (success) or a failure (its error).
asio::awaitable<base::Result<void>> run_file_source(base::Uuid source_id, std::string path,
                                                    ::trawlex::runtime::ChannelPtr channel,
                                                    storage::SharedIndexPtr index,
                                                    std::shared_ptr<ingest::SeqCounter> seq_counter,
                                                    StopReceiver stop, ::trawlex::runtime::BlockingPool& pool);

// Indexes the whole file, appending in batches and yielding after each, then sends "active" and
// sets the tail offset. Ends early, successfully and without appending, once the task is
// stopped. A regular file whose size reads 0 but which holds content is read to its end all the
// same, and marked as one not to tail (`FileTask::length_known`).
asio::awaitable<base::Result<void>> load_initial_content(FileTask& task);

// One tail read: the entries of what the file holds past the tail offset, which it advances;
// an unterminated last line waits for its line feed unless `last` says to take it. The last entry
// is held by the tail's indexer for the next read's lines (release_held_entry hands it out). A
// file shorter than the offset was truncated: what it held unread is handed out, and it is read
// from its start. When the path names another file than the one read so far, the rest of the old
// one is read and then the new one from its start; the entry held before either joins none of
// the new lines. A replaced file is read on first, as long as its writer goes on and it is kept
// open for its rows. On failure what was read before it is kept (the entries, or the error when
// there are none) and the offset is left at the line that failed, for the next read to try
// again. Blocking: runs on the pool.
base::Result<std::vector<types::IndexEntry>> read_new_entries(FileTask& task, LastLine last = LastLine::leave);

// Hands out the entries held for lines that may still join them, of every file that has stayed
// the same for kHeldEntryWait.
void release_quiet_entries(FileTask& task, std::vector<types::IndexEntry>& entries);

// The tail ends: every file's unterminated line is taken as it stands and its held entry handed
// out. No I/O.
void hand_out_held(FileTask& task, std::vector<types::IndexEntry>& entries);

// Whether the tail holds an entry for later lines or reads replaced files, which raise no events:
// both want the ticks.
bool holds_lines(const FileTask& task);

}  // namespace trawlex::sources::file
