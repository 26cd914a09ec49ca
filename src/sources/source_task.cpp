#include "sources/source_task.hpp"

#include "base/log.hpp"
#include "runtime/runtime.hpp"

#include <asio/post.hpp>

#include <exception>
#include <utility>

namespace trawlex::sources::runtime {

namespace {

void log_failure(const std::string& kind, const std::string& message) {
    base::log::get("sources")->error("{} source error: {}", kind, message);
}

asio::awaitable<void> run_source_task(std::string kind, SourceTaskBody body) {
    std::optional<base::Result<void>> result;
    try {
        result.emplace(co_await std::move(body));
    } catch (const std::exception& e) {
        log_failure(kind, e.what());
        co_return;
    } catch (...) {
        log_failure(kind, "unknown exception");
        co_return;
    }
    if (!result->ok()) log_failure(kind, result->error().message);
}

}  // namespace

void spawn_source_task(const asio::any_io_executor& executor, std::string kind, SourceTaskBody body) {
    // co_spawn dispatches: called from a worker, the task would run inline inside the caller (a
    // command body) until its first suspension, and the caller's answer would wait for it.
    asio::post(executor, [executor, task = run_source_task(std::move(kind), std::move(body))]() mutable {
        ::trawlex::runtime::spawn_detached(executor, std::move(task));
    });
}

void spawn_source_task(::trawlex::runtime::Runtime& runtime, std::string kind, SourceTaskBody body) {
    spawn_source_task(runtime.io().get_executor(), std::move(kind), std::move(body));
}

void register_session_source_path(const base::Uuid& id, std::optional<std::string> path,
                                  storage::SharedIndex& index) {
    if (!path) return;
    index.lock()->register_source_path(id, std::move(*path));
}

}  // namespace trawlex::sources::runtime
