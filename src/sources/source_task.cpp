#include "sources/source_task.hpp"

#include "base/log.hpp"
#include "ingest/notify.hpp"
#include "runtime/runtime.hpp"

#include <asio/post.hpp>

#include <exception>
#include <utility>

namespace trawlex::sources::runtime {

namespace {

void report_failure(const std::string& kind, const SourceTaskReport& report, const std::string& message) {
    base::log::get("sources")->error("{} source error: {}", kind, message);
    // A channel that refuses it has no page left to tell.
    (void)ingest::notify::send_source_status(*report.channel, report.source_id, report.failed_status, message,
                                             std::nullopt);
}

asio::awaitable<void> run_source_task(std::string kind, SourceTaskBody body, SourceTaskReport report) {
    std::optional<base::Result<void>> result;
    try {
        result.emplace(co_await std::move(body));
    } catch (const std::exception& e) {
        report_failure(kind, report, e.what());
        co_return;
    } catch (...) {
        report_failure(kind, report, "unknown exception");
        co_return;
    }
    if (!result->ok()) report_failure(kind, report, result->error().message);
}

}  // namespace

void spawn_source_task(const asio::any_io_executor& executor, std::string kind, SourceTaskBody body,
                       SourceTaskReport report) {
    // co_spawn dispatches: called from a worker, the task would run inline inside the caller (a
    // command body) until its first suspension, and the caller's answer would wait for it.
    asio::post(executor,
               [executor, task = run_source_task(std::move(kind), std::move(body), std::move(report))]() mutable {
                   ::trawlex::runtime::spawn_detached(executor, std::move(task));
               });
}

void spawn_source_task(::trawlex::runtime::Runtime& runtime, std::string kind, SourceTaskBody body,
                       SourceTaskReport report) {
    spawn_source_task(runtime.io().get_executor(), std::move(kind), std::move(body), std::move(report));
}

void register_session_source_path(const base::Uuid& id, std::optional<std::string> path,
                                  storage::SharedIndex& index) {
    if (!path) return;
    index.lock()->register_source_path(id, std::move(*path));
}

}  // namespace trawlex::sources::runtime
