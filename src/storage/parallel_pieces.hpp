#pragma once
// Whole-index walks split into pieces that run side by side, so that a filter change or a
// removal over tens of millions of entries takes a fraction of one core's time.

#include <cstddef>
#include <functional>

namespace trawlex::storage {

// How many pieces a walk over n items is split into: one per available core, none smaller than
// `min_piece` items, and at least one.
std::size_t piece_count(std::size_t n, std::size_t min_piece);

// Runs f(0) .. f(pieces - 1), the first on the caller's thread and each other on a thread of its
// own; returns when every piece has ended.
void run_pieces(std::size_t pieces, const std::function<void(std::size_t)>& f);

}  // namespace trawlex::storage
