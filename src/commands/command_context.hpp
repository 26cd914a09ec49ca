#pragma once
// What every command body may use: the app state, the source service that starts tasks, the
// blocking pool for file reads, and where the app keeps its files.

#include "app/app_state.hpp"
#include "runtime/blocking_pool.hpp"
#include "sources/paths.hpp"
#include "sources/source_service.hpp"

namespace trawlex::commands {

struct CommandContext {
    app::AppState state;
    sources::service::SourceService sources;
    ::trawlex::runtime::BlockingPool* pool;
    sources::Paths paths;
};

}  // namespace trawlex::commands
