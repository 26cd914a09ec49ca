/*
 * Enters a source into the shared state in steps: create records it in the index under a new id,
 * open_relay stores its relay, and insert_handle stores the handle of its started task. A restart
 * under a known id skips the first step and replaces what the other two stored.
 */
#include "sources/source_registration.hpp"

#include "storage/catalog.hpp"

namespace trawlex::sources {

base::Uuid SourceRegistration::create(const app::AppState& state, std::optional<std::string> path, std::string name,
                                      std::string source_type, std::string status) {
    const base::Uuid id = base::Uuid::random_v4();
    // One lock covers both registrations, so no other holder of the index finds the path without
    // its metadata.
    auto index = state.global_index->lock();
    if (path) index->register_source_path(id, std::move(*path));
    index->register_source_meta(id, storage::SourceMeta{std::move(name), std::move(source_type), std::move(status)});
    return id;
}

std::shared_ptr<ingest::SourceRelay> SourceRegistration::open_relay(const base::Uuid& id, const app::AppState& state,
                                                                    std::string status,
                                                                    ::trawlex::runtime::ChannelPtr page) {
    auto relay = std::make_shared<ingest::SourceRelay>(id, std::move(status), state.global_index, std::move(page));
    if (auto replaced = state.source_relays->insert_or_assign(id, relay)) (*replaced)->retire();
    return relay;
}

std::string SourceRegistration::insert_handle(const base::Uuid& id, const app::AppState& state,
                                              std::unique_ptr<app::SourceHandle> handle) {
    // The replaced handle comes back out of the map and is destroyed here, outside its lock.
    auto replaced = state.source_handles->insert_or_assign(id, std::move(handle));
    replaced.reset();
    return id.to_string();
}

}  // namespace trawlex::sources
