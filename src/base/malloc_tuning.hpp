#pragma once
// How the app asks glibc's allocator to hold less memory.

namespace trawlex::base {

// Caps glibc's malloc arenas at a few for the whole process; call first thing in main, before
// any thread starts. Each thread that allocates under contention otherwise gets an arena of its
// own, and the free memory every arena keeps after a long live run adds up to several bytes an
// indexed entry. A limit set in the environment (MALLOC_ARENA_MAX, or glibc.malloc.arena_max in
// GLIBC_TUNABLES) is left as it is. Does nothing with another C library.
void limit_malloc_arenas();

// Gives the free heap glibc keeps back to the system, after work that freed a large part of it
// (an initial read's buffers, a removed source's lists). Does nothing with another C library.
void give_back_free_heap();

}  // namespace trawlex::base
