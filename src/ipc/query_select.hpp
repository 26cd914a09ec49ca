#pragma once
// Paging over a query's matches: ascending sequence order, `offset` skipped, at most `limit` kept.

#include <cstdint>
#include <optional>
#include <vector>

namespace trawlex::ipc {

std::vector<std::uint64_t> select_matches(std::vector<std::uint64_t> seqs, std::optional<std::uint64_t> offset,
                                          std::optional<std::uint64_t> limit);

}  // namespace trawlex::ipc
