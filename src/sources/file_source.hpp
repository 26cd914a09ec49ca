#pragma once
// A file source: indexes a file from its first byte to its end, then follows what is written to
// it. It keeps no log text, only index entries with byte offsets into the file.

#include "base/result.hpp"
#include "base/uuid.hpp"
#include "ingest/line_indexer.hpp"
#include "runtime/channel.hpp"
#include "sources/file_source_task.hpp"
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

// Starts the task detached (kind "File") and returns its handle, which holds the stop sender.
FileSource spawn_file_source(const asio::any_io_executor& executor, base::Uuid source_id, std::string path,
                             ::trawlex::runtime::ChannelPtr channel, storage::SharedIndexPtr index,
                             std::shared_ptr<ingest::SeqCounter> seq_counter);

// The initial read, then the tail until the stop signal (success) or a failure (its error).
asio::awaitable<base::Result<void>> run_file_source(base::Uuid source_id, std::string path,
                                                    ::trawlex::runtime::ChannelPtr channel,
                                                    storage::SharedIndexPtr index,
                                                    std::shared_ptr<ingest::SeqCounter> seq_counter,
                                                    StopReceiver stop);

// Indexes the whole file, appending in batches and yielding after each, then sends "active" and
// sets the tail offset. Ends early, successfully and without appending, once the task is
// stopped.
asio::awaitable<base::Result<void>> load_initial_content(FileTask& task);

// One tail read: the entries of what the file holds past the tail offset, which it advances.
// A file shorter than the offset was truncated or replaced and is read from its start. On
// failure the offset is left for the next read to try the same bytes.
base::Result<std::vector<types::IndexEntry>> read_new_entries(FileTask& task);

}  // namespace trawlex::sources::file
