/*
 * Changes and queries the active view of the shared index: its filters, its tabs, its entry count
 * and its histogram. All but the histogram are short index calls made inline through `with`, and
 * those that change a filter or switch tabs answer with a count for the page. The histogram alone
 * goes to the blocking pool.
 */
#include "commands/query_view_commands.hpp"

#include "commands/view_filter.hpp"
#include "entries/query_service.hpp"
#include "runtime/run_blocking.hpp"

#include <utility>

namespace trawlex::commands::query {

asio::awaitable<std::uint64_t> get_total_count(const CommandContext& ctx) {
    co_return ctx.state.global_index->with([](storage::GlobalIndex& index) { return index.total_count(); });
}

asio::awaitable<std::uint64_t> set_view_filter(std::vector<std::string> levels, std::vector<std::string> source_ids,
                                               const CommandContext& ctx) {
    // The raw strings are parsed before the index is entered, which keeps that work out of the
    // `with` call.
    auto sets = query_args::parse_view_filter(std::move(levels), std::move(source_ids));
    // Filter and count share one `with` call, so no other caller can change the view between them
    // and the count belongs to this filter. Capturing `sets` by reference holds because `with` has
    // run the lambda by the time it returns.
    co_return ctx.state.global_index->with([&sets](storage::GlobalIndex& index) {
        index.set_filter(std::move(sets.levels), std::move(sets.source_ids));
        return index.total_count();
    });
}

asio::awaitable<std::uint64_t> set_time_filter(std::optional<std::int64_t> start_ms,
                                               std::optional<std::int64_t> end_ms, const CommandContext& ctx) {
    // Both bounds are handed on as optionals, so an absent start or end reaches the index as
    // absent, not as 0.
    co_return ctx.state.global_index->with([&](storage::GlobalIndex& index) {
        index.set_timestamp_filter(start_ms, end_ms);
        return index.total_count();
    });
}

asio::awaitable<void> create_tab_view(std::string tab_id, const CommandContext& ctx) {
    ctx.state.global_index->with([&tab_id](storage::GlobalIndex& index) { index.create_tab(tab_id); });
    // This makes the function a coroutine: its body, index call included, runs only once the
    // awaitable is awaited. `tab_id` is taken by value so that it lives until then.
    co_return;
}

asio::awaitable<void> destroy_tab_view(std::string tab_id, const CommandContext& ctx) {
    ctx.state.global_index->with([&tab_id](storage::GlobalIndex& index) { index.destroy_tab(tab_id); });
    co_return;
}

asio::awaitable<std::uint64_t> switch_tab(std::string tab_id, const CommandContext& ctx) {
    co_return ctx.state.global_index->with([&tab_id](storage::GlobalIndex& index) { return index.switch_tab(tab_id); });
}

asio::awaitable<base::Result<std::vector<entries::HistogramBucket>>> get_log_histogram(std::size_t bucket_count,
                                                                                       const CommandContext& ctx) {
    // Counting walks the whole view, so it runs on the pool rather than on a worker thread. The
    // job is a named local: g++ 12 destroys a capturing lambda temporary inside co_await twice.
    auto job = [service = entries::QueryService(ctx.state.global_index), bucket_count] {
        return service.histogram(bucket_count);
    };
    co_return co_await ::trawlex::runtime::run_blocking(*ctx.pool, std::move(job));
}

}  // namespace trawlex::commands::query
