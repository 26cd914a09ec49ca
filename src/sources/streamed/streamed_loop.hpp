#pragma once
// The plain streamed source loop (standard input): one reader's lines are stored and indexed
// until the input ends or fails, or the stop arrives; each way ends with the last flush.

#include "base/result.hpp"
#include "runtime/blocking_pool.hpp"
#include "sources/paths.hpp"
#include "sources/stop_signal.hpp"
#include "sources/streamed/streamed_input.hpp"
#include "sources/streamed/streamed_session.hpp"

#include <asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace trawlex::ingest {
class StreamIngestor;
}

namespace trawlex::sources {

class StoreLossReport;

// The kind's log texts, each with one "{}" for the error's message.
struct StreamedTexts {
    std::string ingest_error;  // e.g. "Failed to ingest stdin line: {}"
    std::string read_error;
};

// Makes the reader once the session exists; it must stop blocking when the interrupt is raised.
using StreamedReaderFactory =
    std::function<base::Result<std::unique_ptr<StreamedLineReader>>(std::shared_ptr<InputInterrupt>)>;

// Ends successfully when the input ends or fails (after its last flush) or on stop (likewise);
// with the error when the session file or the reader cannot be opened or a flush fails.
asio::awaitable<base::Result<void>> run_streamed_source(Paths paths, StreamedTask task, StreamedTexts texts,
                                                        StopReceiver stop, StreamedReaderFactory make_reader,
                                                        ::trawlex::runtime::BlockingPool& pool);

// Asks the session for a tick while one has work: the ingestor's (none when null) or a loss
// report. Call it before waiting for each event.
void ask_for_tick_if_due(StreamedSession& session, const ingest::StreamIngestor* ingestor,
                         const StoreLossReport& loss_report);

// A tick: reports what could not be stored, then flushes the ingestor (none when null: a pipe
// with no writer, whose status is then "waiting"). Fails with the flush's error.
base::Result<void> on_streamed_tick(StreamedSession& session, ingest::StreamIngestor* ingestor,
                                    StoreLossReport& loss_report, const StreamedTask& task);

// Logs `text` (one "{}") at error level with the message.
void log_streamed_error(const std::string& text, const std::string& message);

// Sends a `sourceStatus` without progress; a failed send is of no consequence to a streamed
// source.
void send_streamed_status(::trawlex::runtime::Channel& channel, const base::Uuid& source_id, const char* status,
                          std::optional<std::string> message = std::nullopt);

}  // namespace trawlex::sources
