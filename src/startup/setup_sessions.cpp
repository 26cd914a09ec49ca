/*
 * Queues the deletion of unused session files on the blocking pool and returns without waiting for
 * it.
 */
#include "startup/setup_sessions.hpp"

#include "base/log.hpp"
#include "sources/session/session_directory.hpp"
#include "sources/session/session_sweep.hpp"

namespace trawlex::startup {

void sweep_earlier_sessions(const sources::Paths& paths, runtime::BlockingPool& pool) {
    // The directory is worked out now and captured by value, so the job does not depend on paths
    // still existing.
    pool.submit([dir = sources::session::session_dir(paths)] {
        const auto swept = sources::session::remove_unused_session_files(dir);
        if (swept.files == 0) return;
        base::log::get("startup")->info("removed {} session files of earlier runs ({} bytes)", swept.files,
                                        swept.bytes);
    });
}

}  // namespace trawlex::startup
