/*
 * Runs, checks and cancels searches for the window. A search and its cancellation meet only in
 * ctx.state.search_cancel, which the service gets when it is built and cancel_search sets. Names
 * start at ::trawlex because a plain search:: here would mean this commands namespace.
 */
#include "commands/search_commands.hpp"

#include "search/channel_sink.hpp"
#include "search/query_check.hpp"
#include "search/search_service.hpp"

#include <atomic>
#include <utility>

namespace trawlex::commands::search {

// The service lives in the coroutine frame, so it outlasts the awaited search; ctx is held by
// reference and must do so too.
asio::awaitable<base::Result<void>> search_entries(std::string query, ::trawlex::runtime::ChannelPtr on_result,
                                                   const CommandContext& ctx) {
    ::trawlex::search::SearchService service(ctx.state.global_index, ctx.state.search_cancel, *ctx.pool);
    ::trawlex::search::sink::ChannelSink sink(std::move(on_result));
    co_return co_await service.search(std::move(query), std::move(sink));
}

asio::awaitable<std::optional<std::string>> validate_query(std::string query, const CommandContext&) {
    auto compiled = ::trawlex::search::compile_query(query);
    if (!compiled) co_return std::move(compiled.take_error().message);
    co_return std::nullopt;
}

asio::awaitable<void> cancel_search(const CommandContext& ctx) {
    // Relaxed order is enough: the flag publishes no other data.
    ctx.state.search_cancel->store(true, std::memory_order_relaxed);
    co_return;
}

}  // namespace trawlex::commands::search
