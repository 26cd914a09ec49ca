#pragma once
// The texts the page's entry commands send are cut to a bound, so that one huge entry cannot
// flood the page: a row's message and field values at kRowTextBound, the details' texts at
// kDetailTextBound. Beside each cut text goes the number of bytes left out of it.

#include "entries/entry_records.hpp"
#include "types/log_entry.hpp"
#include "types/records.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace trawlex::commands::query {

inline constexpr std::size_t kRowTextBound = std::size_t{64} << 10;
inline constexpr std::size_t kDetailTextBound = std::size_t{1} << 20;

// Cuts `text` to at most `bound` bytes, at the start of a UTF-8 character; the bytes cut off.
std::uint64_t cut_text(std::string& text, std::size_t bound);

// A string value cut as text; an object or array whose JSON text is over the bound becomes that
// text, cut. The bytes left out.
std::uint64_t cut_value(base::Json& value, std::size_t bound);

// The message of each row; bytes already left out when it was read add to its count.
void cut_rows(std::span<types::DisplayEntry> rows, std::size_t bound);
void cut_rows(std::span<entries::ContextResult> results, std::size_t bound);
// Each value of each entry.
void cut_values(std::span<entries::EntryFieldValues> entries, std::size_t bound);
// The message, the raw text and each field value.
void cut_entry(types::LogEntry& entry, std::size_t bound);

}  // namespace trawlex::commands::query
