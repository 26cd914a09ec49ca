#pragma once
// A new source enters the catalog once the steps of its opening that may fail have passed, so
// a failed opening leaves nothing listed: its id never reached the page. Its relay to the page
// is stored with it, and its handle once its task runs.

#include "app/app_state.hpp"
#include "app/source_handle.hpp"
#include "base/uuid.hpp"
#include "ingest/source_relay.hpp"
#include "runtime/channel.hpp"

#include <concepts>
#include <memory>
#include <optional>
#include <string>

namespace trawlex::sources {

class SourceRegistration {
public:
    // Records the path (when given) and the metadata under a new random id.
    static base::Uuid create(const app::AppState& state, std::optional<std::string> path, std::string name,
                             std::string source_type, std::string status);

    // Makes the source's relay to `page` and stores it under the id; an earlier relay of the id
    // is retired. `status` is what an attach sends until the task sends its own.
    static std::shared_ptr<ingest::SourceRelay> open_relay(const base::Uuid& id, const app::AppState& state,
                                                           std::string status, ::trawlex::runtime::ChannelPtr page);

    // Stores the handle under the id; an earlier handle of the id is dropped without its stop.
    // Returns the id's text.
    static std::string insert_handle(const base::Uuid& id, const app::AppState& state,
                                     std::unique_ptr<app::SourceHandle> handle);

    template <std::derived_from<app::SourceHandle> Handle>
    static std::string insert_handle(const base::Uuid& id, const app::AppState& state, Handle handle) {
        return insert_handle(id, state, std::make_unique<Handle>(std::move(handle)));
    }
};

}  // namespace trawlex::sources
