#pragma once
// The entry commands: the lookups happen under the index lock, the file reads after it is
// released, on the blocking pool. The texts they answer are cut as query_text_cut.hpp says; only
// get_entry_raw_text answers a text whole.

#include "base/result.hpp"
#include "commands/command_context.hpp"
#include "entries/entry_records.hpp"
#include "types/log_entry.hpp"
#include "types/records.hpp"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace trawlex::commands::query {

// Rows [from_index, min(from_index + limit, length)) of the active view, the sum taken without
// overflow; a row whose text cannot be read has an empty message.
asio::awaitable<std::vector<types::DisplayEntry>> get_display_window(std::uint64_t from_index, std::size_t limit,
                                                                     const CommandContext& ctx);
// The entry parsed in full; "entry with seq {} not found", "source path not found", or the read
// or parse failure's text.
asio::awaitable<base::Result<types::LogEntry>> get_entry_detail(std::uint64_t seq, const CommandContext& ctx);
// The raw text of the entry get_entry_detail gives, whole (for copying); its errors.
asio::awaitable<base::Result<std::string>> get_entry_raw_text(std::uint64_t seq, const CommandContext& ctx);
// Rows in request order, repeats repeated; seqs without an entry are left out.
asio::awaitable<std::vector<types::DisplayEntry>> get_entries_by_seqs(std::vector<std::uint64_t> seqs,
                                                                      const CommandContext& ctx);
// One result per requested seq: up to 5 rows of the same source before and after it.
asio::awaitable<std::vector<entries::ContextResult>> get_context_for_seqs(std::vector<std::uint64_t> seqs,
                                                                          const CommandContext& ctx);
// The sorted field names of the last 500 entries of the active view.
asio::awaitable<std::vector<std::string>> get_available_fields(const CommandContext& ctx);
// The requested fields of the entries of the first 500 seqs; unreadable entries left out.
asio::awaitable<std::vector<entries::EntryFieldValues>> get_entries_fields(std::vector<std::uint64_t> seqs,
                                                                           std::vector<std::string> fields,
                                                                           const CommandContext& ctx);

}  // namespace trawlex::commands::query
