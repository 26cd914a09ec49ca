/*
 * Builds the back end in dependency order: the threads, then the state and formats, then the
 * command context, which holds a pointer to the runtime's pool. The sweep is queued early and runs
 * beside the rest.
 */
#include "startup/setup_backend.hpp"

#include "app/app_state.hpp"
#include "commands/command_context.hpp"
#include "formats/registry.hpp"
#include "runtime/runtime.hpp"
#include "startup/setup_sessions.hpp"

namespace trawlex::startup {

std::unique_ptr<Backend> Backend::create(const sources::Paths& paths, std::size_t threads) {
    std::unique_ptr<Backend> backend(new Backend());
    backend->runtime_ = std::make_unique<runtime::Runtime>(threads);
    runtime::Runtime& rt = *backend->runtime_;
    sweep_earlier_sessions(paths, rt.pool());

    app::AppState state = app::AppState::create();
    formats::registry::init(paths.formats_dir());

    sources::service::SourceServiceContext service{state, rt.io().get_executor(), &rt.pool(), paths};
    auto context = std::make_shared<const commands::CommandContext>(
        commands::CommandContext{state, sources::service::SourceService(std::move(service)), &rt.pool(), paths});
    backend->dispatch_ = DispatchContext{&rt, std::move(context)};
    return backend;
}

// Stops and joins the threads before the context they run against goes.
Backend::~Backend() {
    // Members go in reverse order, dispatch_ before runtime_, so a join left to runtime_'s own
    // destruction would come too late.
    if (runtime_) runtime_->stop_and_join();
}

}  // namespace trawlex::startup
