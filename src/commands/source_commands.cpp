/*
 * Passes source commands on to SourceService or the shared index. The coroutines await nothing
 * inside, so each runs to its end in one go, and not before its awaitable is awaited;
 * stop_command_source does its work at the call itself. Opening goes through the ctx.sources
 * instance, while attaching and stopping are static calls that need only ctx.state.
 */
#include "commands/source_commands.hpp"

#include <utility>

namespace trawlex::commands::sources {

asio::awaitable<std::vector<types::SourceInfo>> list_sources(const CommandContext& ctx) {
    // The lambda returns by value, so the list is a copy of its own before with() gives the index
    // back.
    co_return ctx.state.global_index->with([](const storage::GlobalIndex& index) { return index.source_infos(); });
}

asio::awaitable<base::Result<std::string>> open_file_source(std::string path, ::trawlex::runtime::ChannelPtr on_message,
                                                            const CommandContext& ctx) {
    co_return ctx.sources.open_file(path, std::move(on_message));
}

asio::awaitable<base::Result<void>> attach_source_channel(std::string source_id,
                                                          ::trawlex::runtime::ChannelPtr on_message,
                                                          const CommandContext& ctx) {
    co_return ::trawlex::sources::service::SourceService::attach_channel(source_id, std::move(on_message), ctx.state);
}

asio::awaitable<base::Result<std::uint64_t>> stop_source(std::string source_id, const CommandContext& ctx) {
    co_return ::trawlex::sources::service::SourceService::stop(source_id, ctx.state);
}

base::Result<void> stop_command_source(const std::string& source_id, const CommandContext& ctx) {
    return ::trawlex::sources::service::SourceService::stop_command(source_id, ctx.state);
}

}  // namespace trawlex::commands::sources
