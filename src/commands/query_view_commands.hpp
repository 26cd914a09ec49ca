#pragma once
// The view and tab commands: each works on the active tab's view (or names its tab) in one hold
// of the index lock.

#include "base/result.hpp"
#include "commands/command_context.hpp"
#include "entries/histogram_bucket.hpp"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trawlex::commands::query {

// The active view's length; 0 when the active tab has no view.
asio::awaitable<std::uint64_t> get_total_count(const CommandContext& ctx);
// Replaces the active tab's level and source sets; the active view's length afterwards.
asio::awaitable<std::uint64_t> set_view_filter(std::vector<std::string> levels, std::vector<std::string> source_ids,
                                               const CommandContext& ctx);
// Both bounds inclusive, none = open on that side; the active view's length afterwards.
asio::awaitable<std::uint64_t> set_time_filter(std::optional<std::int64_t> start_ms,
                                               std::optional<std::int64_t> end_ms, const CommandContext& ctx);
// Creates the tab's view with an open filter, replacing one of the same id.
asio::awaitable<void> create_tab_view(std::string tab_id, const CommandContext& ctx);
// Removes the tab's view; the active tab's id stays as it is.
asio::awaitable<void> destroy_tab_view(std::string tab_id, const CommandContext& ctx);
// Makes the tab active even without a view; its view's length, 0 when it has none.
asio::awaitable<std::uint64_t> switch_tab(std::string tab_id, const CommandContext& ctx);
// The level histogram of the active view; empty for 0 buckets. Fails only for a bucket count
// above entries::kMaxHistogramBuckets ("bucket count must be at most 10000").
asio::awaitable<base::Result<std::vector<entries::HistogramBucket>>> get_log_histogram(std::size_t bucket_count,
                                                                                       const CommandContext& ctx);

}  // namespace trawlex::commands::query
