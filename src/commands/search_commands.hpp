#pragma once
// The window's search: one search over every entry, streamed to the page's search channel.

#include "base/result.hpp"
#include "commands/command_context.hpp"
#include "runtime/channel.hpp"

#include <asio/awaitable.hpp>

#include <optional>
#include <string>

namespace trawlex::commands::search {

// Answers after the last message (batches, then complete, cancelled or error); fails only with the
// text of a failed send on the channel. A query that cannot run gets one `error` saying why.
asio::awaitable<base::Result<void>> search_entries(std::string query, ::trawlex::runtime::ChannelPtr on_result,
                                                   const CommandContext& ctx);
// Reads and compiles a query tree without running it, so that the page can mark a query the
// search would refuse while it is typed: nothing when it can run, else the text its search's
// `error` would carry. Touches neither the index nor the cancel flag.
asio::awaitable<std::optional<std::string>> validate_query(std::string query, const CommandContext& ctx);
// Asks every running search of the window to stop; answers at once.
asio::awaitable<void> cancel_search(const CommandContext& ctx);

}  // namespace trawlex::commands::search
