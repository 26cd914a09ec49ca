/*
 * Counts the CPUs in the affinity mask, or the hardware threads if that call fails.
 */
#include "runtime/available_cores.hpp"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace trawlex::runtime {

std::size_t available_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set)
                                                                    : static_cast<int>(std::thread::hardware_concurrency());
    // hardware_concurrency may return 0 for unknown, so 1 is the floor.
    return static_cast<std::size_t>(std::max(cores, 1));
}

}  // namespace trawlex::runtime
