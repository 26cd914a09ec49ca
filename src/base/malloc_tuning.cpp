#include "base/malloc_tuning.hpp"

#include <cstdlib>  // defines __GLIBC__ on glibc
#include <cstring>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace trawlex::base {

void limit_malloc_arenas() {
#if defined(__GLIBC__)
    // A limit set in the environment wins, which also lets a benchmark measure without this one.
    if (std::getenv("MALLOC_ARENA_MAX") != nullptr) return;
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables != nullptr && std::strstr(tunables, "glibc.malloc.arena_max") != nullptr) return;
    // Four: two kept as much memory but slowed a filter change made while sources stream, its
    // allocations waiting on the appending threads' arena.
    mallopt(M_ARENA_MAX, 4);
#endif
}

void give_back_free_heap() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

}  // namespace trawlex::base
