#pragma once
// A shell command's standard output and standard error, merged into one streamed source.

#include "base/result.hpp"
#include "base/uuid.hpp"
#include "ingest/line_indexer.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/channel.hpp"
#include "sources/paths.hpp"
#include "sources/source_handle.hpp"
#include "sources/stop_signal.hpp"
#include "sources/streamed/streamed_session.hpp"
#include "storage/shared_index.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>

namespace trawlex::sources::command {

struct CommandLine {
    std::string text;                        // run as `sh -c <text>`
    std::optional<std::string> working_dir;  // the app's own without one
};

// Starts the task and returns its handle at once; a command that cannot start is logged by the
// task ("Command source error: ...") and ends "done" with the reason, never reported here.
// `pool` must outlive the task.
CommandHandle spawn_command_source(const asio::any_io_executor& executor, ::trawlex::runtime::BlockingPool& pool,
                                   Paths paths, std::string command_text, std::optional<std::string> working_dir,
                                   StreamedTask task);

// The task body: "active" once the command runs; "done" after both pipes have ended and the
// shell has exited; "stopped" after the stop killed the command's process group. Fails with the
// session file's or the spawn's error or a flush's, sending no status then (spawn_command_source
// has the wrapper send "done" with the reason).
asio::awaitable<base::Result<void>> run_command_source(Paths paths, StreamedTask task, CommandLine command,
                                                       StopReceiver stop, ::trawlex::runtime::BlockingPool& pool);

}  // namespace trawlex::sources::command
