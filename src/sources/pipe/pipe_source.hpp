#pragma once
// A pipe source: writers connect to its socket one after another, and all their lines go to one
// session file and one source. Each connection gets its own ingestor, so its format is detected
// afresh.

#include "base/result.hpp"
#include "base/unique_fd.hpp"
#include "runtime/blocking_pool.hpp"
#include "sources/paths.hpp"
#include "sources/source_handle.hpp"
#include "sources/streamed/streamed_session.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <filesystem>

namespace trawlex::sources::pipe {

// The task body. Ends successfully on stop (deleting its socket file) or when accepting fails
// (saying "error" with the reason); with the error when the session file cannot be opened or a
// flush fails. A connection that fails is "waiting" again with "connection failed: <reason>".
asio::awaitable<base::Result<void>> run_pipe_source(Paths paths, base::UniqueFd listener,
                                                    std::filesystem::path socket_path, StreamedTask task,
                                                    StopReceiver stop, ::trawlex::runtime::BlockingPool& pool);

// Starts the task on `executor` and returns its handle; the listener is already bound.
PipeSource spawn_pipe_source(const asio::any_io_executor& executor, ::trawlex::runtime::BlockingPool& pool,
                             Paths paths, base::UniqueFd listener, std::filesystem::path socket_path,
                             StreamedTask task);

}  // namespace trawlex::sources::pipe
