/*
 * Starts and restarts streamed sources by handing the arguments to ctx.sources. Strings and
 * channels are taken by value because an awaitable starts only when awaited, when the caller's own
 * arguments may be gone; ctx stays a reference and must outlive the awaitable. The channel is
 * moved on, so the frame keeps no use of it after the call.
 */
#include "commands/source_stream_commands.hpp"

#include <utility>

namespace trawlex::commands::sources {

asio::awaitable<std::string> start_stdin_source(::trawlex::runtime::ChannelPtr on_message, const CommandContext& ctx) {
    co_return ctx.sources.start_stdin(std::move(on_message));
}

asio::awaitable<base::Result<::trawlex::sources::service::PipeSourceResult>> create_pipe_source(
    std::string name, ::trawlex::runtime::ChannelPtr on_message, const CommandContext& ctx) {
    co_return ctx.sources.create_pipe(name, std::move(on_message));
}

asio::awaitable<std::string> start_command_source(std::optional<std::string> name, std::string command,
                                                  std::optional<std::string> cwd,
                                                  ::trawlex::runtime::ChannelPtr on_message, const CommandContext& ctx) {
    co_return ctx.sources.start_command(std::move(name), command, std::move(cwd), std::move(on_message));
}

// Only source_id ties this call to the earlier run; name, command and cwd are passed again as for
// a first start.
asio::awaitable<base::Result<void>> restart_command_source(std::string source_id, std::optional<std::string> name,
                                                           std::string command, std::optional<std::string> cwd,
                                                           ::trawlex::runtime::ChannelPtr on_message,
                                                           const CommandContext& ctx) {
    co_return ctx.sources.restart_command(source_id, std::move(name), command, std::move(cwd), std::move(on_message));
}

}  // namespace trawlex::commands::sources
