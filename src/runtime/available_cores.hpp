#pragma once
// How many cores work may spread over.

#include <cstddef>

namespace trawlex::runtime {

// The cores of this process's affinity, which a `taskset` narrows, not those of the machine.
std::size_t available_cores();

}  // namespace trawlex::runtime
