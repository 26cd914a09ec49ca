#pragma once
// The session files that earlier runs left behind: nothing reads them once their run is over, so
// the next start deletes them.

#include <cstdint>
#include <filesystem>

namespace trawlex::sources::session {

struct SweptFiles {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};

// Deletes the session files in `dir` that no process holds a lock on (every running instance
// locks the files of its sources). Only regular files named like session files are candidates,
// and entries are never followed through a symbolic link. A missing directory sweeps nothing.
SweptFiles remove_unused_session_files(const std::filesystem::path& dir);

}  // namespace trawlex::sources::session
