/*
 * Sorts its own copy of the matches and copies one page out of it, clamped to what is there.
 */
#include "ipc/query_select.hpp"

#include <algorithm>

namespace trawlex::ipc {

std::vector<std::uint64_t> select_matches(std::vector<std::uint64_t> seqs, std::optional<std::uint64_t> offset,
                                          std::optional<std::uint64_t> limit) {
    std::sort(seqs.begin(), seqs.end());
    const std::uint64_t skip = std::min<std::uint64_t>(offset.value_or(0), seqs.size());
    const std::uint64_t rest = seqs.size() - skip;
    // With 10 matches, offset 8 and limit 5, rest and take are both 2; offset 20 gives an empty
    // page.
    const std::uint64_t take = std::min(limit.value_or(rest), rest);
    const auto first = seqs.begin() + static_cast<std::ptrdiff_t>(skip);
    return std::vector<std::uint64_t>(first, first + static_cast<std::ptrdiff_t>(take));
}

}  // namespace trawlex::ipc
