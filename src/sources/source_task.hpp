#pragma once
// The wrapper every source task runs in, and the catalog path of a streamed source.

#include "base/result.hpp"
#include "base/uuid.hpp"
#include "runtime/channel.hpp"
#include "storage/shared_index.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <optional>
#include <string>

namespace trawlex::runtime {
class Runtime;
}

namespace trawlex::sources::runtime {

using SourceTaskBody = asio::awaitable<base::Result<void>>;

// Where a task that ends on an error says so: its source's channel, whose statuses the catalog
// follows. Without it the source would look as it did when the task last spoke ("loading",
// "waiting", "active") for as long as the app runs.
struct SourceTaskReport {
    ::trawlex::runtime::ChannelPtr channel;
    base::Uuid source_id;
    // "error"; a command that could not be run has ended, and says "done".
    std::string failed_status = "error";
};

// Runs the body detached; when it ends with an error (or throws), logs "{} source error: {}" once
// at error level with `kind` ("File", "Pipe", "Stdin", "Command", "Docker") and sends the
// report's status with the error's message beside it. Nobody waits for it.
// The task is posted, never started inside the caller, even when the caller runs on a worker.
void spawn_source_task(const asio::any_io_executor& executor, std::string kind, SourceTaskBody body,
                       SourceTaskReport report);
void spawn_source_task(::trawlex::runtime::Runtime& runtime, std::string kind, SourceTaskBody body,
                       SourceTaskReport report);

// Makes `path`, when given, the source's path in the catalog, replacing an earlier one.
void register_session_source_path(const base::Uuid& id, std::optional<std::string> path,
                                  storage::SharedIndex& index);

}  // namespace trawlex::sources::runtime
