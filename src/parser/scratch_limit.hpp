#pragma once
// Per-thread scratch space grows to the longest line a thread has parsed. Past this size it is
// given back at the next parse, so that one huge line does not stay resident in every thread.

#include <cstddef>

namespace trawlex::parser {

inline constexpr std::size_t kLargeLine = 1 << 20;

template <class Container>
void release_if_large(Container& c) {
    if (c.capacity() * sizeof(typename Container::value_type) > kLargeLine) Container().swap(c);
}

}  // namespace trawlex::parser
