#pragma once
// The skeleton every streamed source task (pipe, standard input, command, Docker) runs: session
// file, catalog path, stream ingestor, 50 ms tick, and one loop over the task's inbox.

#include "base/result.hpp"
#include "base/uuid.hpp"
#include "ingest/line_indexer.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/channel.hpp"
#include "sources/paths.hpp"
#include "sources/stop_signal.hpp"
#include "sources/streamed_input.hpp"
#include "storage/shared_index.hpp"

#include <asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <string>

namespace trawlex::sources {

inline constexpr std::chrono::milliseconds kStreamedTick{50};

// What the task owns, moved into it at spawn.
struct StreamedTask {
    base::Uuid source_id;
    ::trawlex::runtime::ChannelPtr channel;
    storage::SharedIndexPtr index;
    std::shared_ptr<ingest::SeqCounter> seq_counter;
};

// The kind's log texts, each with one "{}" for the error's message.
struct StreamedTexts {
    std::string ingest_error;  // e.g. "Failed to ingest stdin line: {}"
    std::string read_error;
};

// Ends successfully when the input ends or fails (after its last flush) or on stop (likewise);
// with the error when the session file cannot be opened or a flush fails.
asio::awaitable<base::Result<void>> run_streamed_source(Paths paths, StreamedTask task, StreamedTexts texts,
                                                        StopReceiver stop,
                                                        std::unique_ptr<StreamedLineReader> reader,
                                                        ::trawlex::runtime::BlockingPool& pool);

}  // namespace trawlex::sources
