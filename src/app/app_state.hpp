#pragma once
// The one shared state of the back end, built once at start-up. Every field is a shared handle,
// so a task keeps alive just the fields it holds.

#include "app/concurrent_map.hpp"
#include "app/source_handle.hpp"
#include "base/uuid.hpp"
#include "ingest/source_relay.hpp"
#include "sources/session/session_files.hpp"
#include "storage/shared_index.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace trawlex::app {

using SourceHandleMap = ConcurrentMap<base::Uuid, std::unique_ptr<SourceHandle>, base::UuidHash>;
using SourceRelayMap = ConcurrentMap<base::Uuid, std::shared_ptr<ingest::SourceRelay>, base::UuidHash>;

struct AppState {
    // A map entry's guard and the index lock are never held together.
    std::shared_ptr<SourceHandleMap> source_handles;
    // Each source's way to the page, kept from its opening to its removal so that a new page
    // can take over its messages.
    std::shared_ptr<SourceRelayMap> source_relays;
    storage::SharedIndexPtr global_index;
    std::shared_ptr<std::atomic<std::uint64_t>> seq_counter;
    std::shared_ptr<std::atomic<bool>> search_cancel;  // the window's searches only
    // Held through a source's restart and through its removal, so that one waits for the other
    // and a removed source is never started again; taken before a map entry or the index lock.
    std::shared_ptr<std::mutex> source_lifecycle;
    // The session files of the streamed sources, kept from a source's first run to its removal.
    std::shared_ptr<sources::session::SessionFiles> session_files;

    static AppState create();
};

}  // namespace trawlex::app
