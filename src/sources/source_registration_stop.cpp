#include "sources/source_registration_stop.hpp"

#include "base/uuid.hpp"

#include <mutex>

namespace trawlex::sources {

base::Result<std::uint64_t> stop_source(std::string_view id_text, const app::AppState& state) {
    auto id = base::Uuid::parse(id_text);
    if (!id) return id.take_error();
    // A restart of this source in flight ends first; its new run is the one stopped here.
    std::lock_guard lifecycle(*state.source_lifecycle);

    // The handle is out of the map, stopped and gone before the index lock is taken.
    if (auto handle = state.source_handles->remove(*id)) {
        (*handle)->stop();
        handle.reset();
    }
    state.source_relays->remove(*id);

    std::uint64_t count = 0;
    {
        auto index = state.global_index->lock();
        index->remove_source(*id);
        count = index->total_count();
    }
    // Nothing reads the source's rows back now, and none of its runs can make the file again.
    state.session_files->discard(*id);
    // The entries leave memory in a compaction after this answer (at once when no source is
    // left), which then gives the freed heap back to the system.
    state.global_index->request_compaction();
    return count;
}

}  // namespace trawlex::sources
