#pragma once
// The session files this process writes, from a streamed source's first run to its removal. Each
// file holds a shared lock while its source exists here, stopped or running, so that no other
// instance's start-up sweep takes it; removing the source deletes the file and refuses it any
// further writer, so a task that ends late cannot create it again. Only files made here are ever
// deleted, and each is "<source id>.log" in the session directory: a path from the catalog (a
// file source's own file) is never one of them.

#include "base/result.hpp"
#include "base/unique_fd.hpp"
#include "base/uuid.hpp"
#include "sources/paths.hpp"
#include "sources/session/session_writer.hpp"

#include <sys/uio.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace trawlex::sources::session {

class SessionFiles {
public:
    SessionFiles() = default;
    SessionFiles(const SessionFiles&) = delete;
    SessionFiles& operator=(const SessionFiles&) = delete;

    // A writer on the source's session file; the first one creates the session directory (0700)
    // and the file (0600). Writers of one source share one append lock. Refused once the source
    // was discarded.
    base::Result<std::unique_ptr<SessionWriter>> open_writer(const Paths& paths, const base::Uuid& source_id,
                                                             WriteCall write_call = ::writev);

    // The source is gone: its session file, if this process made one, is deleted (a writer still
    // open keeps writing to the deleted file until it closes), and no writer is opened for it again.
    void discard(const base::Uuid& source_id);

private:
    struct Held {
        std::filesystem::path path;
        base::UniqueFd lock;  // the shared lock that marks the file in use
        std::shared_ptr<std::mutex> append_lock;
    };
    static base::Result<Held> create(const Paths& paths, const base::Uuid& source_id);

    std::mutex mutex_;
    std::unordered_map<base::Uuid, Held, base::UuidHash> held_;
    std::unordered_set<base::Uuid, base::UuidHash> discarded_;
};

}  // namespace trawlex::sources::session
