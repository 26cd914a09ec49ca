/*
 * Gives each field its own new allocation, so two calls yield unrelated states, while copies of
 * one AppState share the same maps, counter, flag and lock.
 */
#include "app/app_state.hpp"

namespace trawlex::app {

AppState AppState::create() {
    return AppState{std::make_shared<SourceHandleMap>(),
                    std::make_shared<SourceRelayMap>(),
                    std::make_shared<storage::SharedIndex>(),
                    std::make_shared<std::atomic<std::uint64_t>>(0),
                    std::make_shared<std::atomic<bool>>(false),
                    std::make_shared<std::mutex>(),
                    std::make_shared<sources::session::SessionFiles>()};
}

}  // namespace trawlex::app
