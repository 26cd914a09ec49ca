#pragma once
// The app's own standard input as a source: read until it ends, fails or the source stops.

#include "base/result.hpp"
#include "runtime/blocking_pool.hpp"
#include "sources/paths.hpp"
#include "sources/source_handle.hpp"
#include "sources/streamed/streamed_session.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

namespace trawlex::sources::stdin {

// `input_fd` is duplicated, so the process's descriptor stays open when the source ends.
asio::awaitable<base::Result<void>> run_stdin_source(Paths paths, StreamedTask task, StopReceiver stop,
                                                     ::trawlex::runtime::BlockingPool& pool, int input_fd = 0);

StdinSource spawn_stdin_source(const asio::any_io_executor& executor, ::trawlex::runtime::BlockingPool& pool,
                               Paths paths, StreamedTask task, int input_fd = 0);

}  // namespace trawlex::sources::stdin
