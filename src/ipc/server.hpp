#pragma once
// The app's command-line socket server: binds ~/.trawlex/cli.sock and serves every connection
// of this user as its own task, over the window's index.

#include "base/result.hpp"
#include "runtime/runtime.hpp"
#include "sources/paths.hpp"
#include "storage/shared_index.hpp"

namespace trawlex::ipc {

// Binds the socket and starts the accept loop as a detached task on the runtime; returns once
// the loop is started, or with the first error (the caller logs it). The runtime's pool serves
// the handlers' file reads and the queries' scans.
base::Result<void> spawn_cli_server(runtime::Runtime& runtime, storage::SharedIndexPtr index,
                                    const sources::Paths& paths);

}  // namespace trawlex::ipc
