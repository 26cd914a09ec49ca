#pragma once
// Opening a file, listing and stopping sources.

#include "base/result.hpp"
#include "commands/command_context.hpp"
#include "runtime/channel.hpp"
#include "types/records.hpp"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace trawlex::commands::sources {

// Every registered source in the catalog's order, with its entry count in the whole index.
asio::awaitable<std::vector<types::SourceInfo>> list_sources(const CommandContext& ctx);
// The new id; "File not found: {}" with the path (nothing registered).
asio::awaitable<base::Result<std::string>> open_file_source(std::string path, ::trawlex::runtime::ChannelPtr on_message,
                                                            const CommandContext& ctx);
// Sends the running source's messages to `on_message` from now on, for a page that has lost the
// channel it opened the source with: first its detected format (when known), its status and the
// active view's count. "Source not found: {}" with the id for an id no source has.
asio::awaitable<base::Result<void>> attach_source_channel(std::string source_id,
                                                          ::trawlex::runtime::ChannelPtr on_message,
                                                          const CommandContext& ctx);
// Stops and removes the source; the active view's length after. The UUID parser's text for a
// bad id; an unknown id is no error.
asio::awaitable<base::Result<std::uint64_t>> stop_source(std::string source_id, const CommandContext& ctx);
// Synchronous: ends the command's process, the source stays. The UUID parser's text for a bad id.
base::Result<void> stop_command_source(const std::string& source_id, const CommandContext& ctx);

}  // namespace trawlex::commands::sources
