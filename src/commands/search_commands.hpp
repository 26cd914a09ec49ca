#pragma once
// The window's search: one search over every entry, streamed to the page's search channel.

#include "base/result.hpp"
#include "commands/command_context.hpp"
#include "runtime/channel.hpp"

#include <asio/awaitable.hpp>

#include <string>

namespace trawlex::commands::search {

// Answers after the last message (batches, then complete or cancelled); fails only with the
// text of a failed send on the channel. A query that does not compile gives complete 0/0.
asio::awaitable<base::Result<void>> search_entries(std::string query, ::trawlex::runtime::ChannelPtr on_result,
                                                   const CommandContext& ctx);
// Asks every running search of the window to stop; answers at once.
asio::awaitable<void> cancel_search(const CommandContext& ctx);

}  // namespace trawlex::commands::search
