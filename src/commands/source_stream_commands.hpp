#pragma once
// Starting the streamed sources: standard input, named pipes and commands.

#include "base/result.hpp"
#include "commands/command_context.hpp"
#include "runtime/channel.hpp"
#include "sources/source_service.hpp"

#include <asio/awaitable.hpp>

#include <optional>
#include <string>

namespace trawlex::commands::sources {

// The new id of the source named "stdin"; never fails.
asio::awaitable<std::string> start_stdin_source(::trawlex::runtime::ChannelPtr on_message, const CommandContext& ctx);
// The id and socket path; the pipe-name texts, or the pipes directory's or the bind's error
// text (nothing registered in every case).
asio::awaitable<base::Result<::trawlex::sources::service::PipeSourceResult>> create_pipe_source(
    std::string name, ::trawlex::runtime::ChannelPtr on_message, const CommandContext& ctx);
// The new id; named `name`, or the command text without one. Never fails: the process starts in
// the task, which logs a failure to start.
asio::awaitable<std::string> start_command_source(std::optional<std::string> name, std::string command,
                                                  std::optional<std::string> cwd,
                                                  ::trawlex::runtime::ChannelPtr on_message, const CommandContext& ctx);
// Stops the old run and starts the command again under the same id on the new channel; the
// UUID parser's text for a bad id.
asio::awaitable<base::Result<void>> restart_command_source(std::string source_id, std::optional<std::string> name,
                                                           std::string command, std::optional<std::string> cwd,
                                                           ::trawlex::runtime::ChannelPtr on_message,
                                                           const CommandContext& ctx);

}  // namespace trawlex::commands::sources
