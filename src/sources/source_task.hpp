#pragma once
// The wrapper every source task runs in, and the catalog path of a streamed source.

#include "base/result.hpp"
#include "base/uuid.hpp"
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

// Runs the body detached; when it ends with an error (or throws), logs "{} source error: {}" once
// at error level with `kind` ("File", "Pipe", "Stdin", "Command", "Docker"). Nobody waits for it.
// The task is posted, never started inside the caller, even when the caller runs on a worker.
void spawn_source_task(const asio::any_io_executor& executor, std::string kind, SourceTaskBody body);
void spawn_source_task(::trawlex::runtime::Runtime& runtime, std::string kind, SourceTaskBody body);

// Makes `path`, when given, the source's path in the catalog, replacing an earlier one.
void register_session_source_path(const base::Uuid& id, std::optional<std::string> path,
                                  storage::SharedIndex& index);

}  // namespace trawlex::sources::runtime
