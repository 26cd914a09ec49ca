#pragma once
// The session files of earlier runs: nothing can read them once their run has ended (the shell
// runs no app code at exit), so each start deletes them.

#include "runtime/blocking_pool.hpp"
#include "sources/paths.hpp"

namespace trawlex::startup {

// Deletes them on the pool, off the window's way; the files of sources that a running instance
// (this one included) holds stay. Logs how many files and bytes went, when any did.
void sweep_earlier_sessions(const sources::Paths& paths, runtime::BlockingPool& pool);

}  // namespace trawlex::startup
