#pragma once
// How long a streamed line may grow: a longer one is handed on in pieces of this size (the last
// piece is the rest of the line), so that a source that never ends a line is not held without bound.

#include <cstddef>

namespace trawlex::sources {

inline constexpr std::size_t kMaxStreamedLine = std::size_t{16} << 20;

}  // namespace trawlex::sources
