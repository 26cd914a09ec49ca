/*
 * Splits a walk into pieces by size and core count, then runs them side by side.
 */
#include "storage/parallel_pieces.hpp"

#include "runtime/available_cores.hpp"

#include <algorithm>
#include <thread>
#include <vector>

namespace trawlex::storage {

std::size_t piece_count(std::size_t n, std::size_t min_piece) {
    // 200000 items at a minimum of 65536 give 3 pieces, or fewer on fewer cores.
    const std::size_t by_size = n / std::max<std::size_t>(min_piece, 1);
    return std::clamp<std::size_t>(by_size, 1, std::max<std::size_t>(runtime::available_cores(), 1));
}

void run_pieces(std::size_t pieces, const std::function<void(std::size_t)>& f) {
    // The destructors join, so f outlives every thread that refers to it.
    std::vector<std::jthread> others;
    others.reserve(pieces > 0 ? pieces - 1 : 0);
    for (std::size_t i = 1; i < pieces; ++i) others.emplace_back([&f, i] { f(i); });
    if (pieces > 0) f(0);
}

}  // namespace trawlex::storage
