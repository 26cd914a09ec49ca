#pragma once
// The back end of window mode: the runtime's threads, the app state, the formats and the command
// context that every page call runs against. No GTK here.

#include "sources/paths.hpp"
#include "startup/dispatch.hpp"

#include <memory>

namespace trawlex::startup {

class Backend {
public:
    // Threads: one per processor. Loads the formats (the user's from paths.formats_dir(), then
    // the compiled-in ones) unless the registry is filled already, and starts the sweep of
    // earlier runs' session files.
    static std::unique_ptr<Backend> create(const sources::Paths& paths, std::size_t threads = 0);
    ~Backend();
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    const DispatchContext& dispatch() const { return dispatch_; }
    const commands::CommandContext& commands() const { return *dispatch_.commands; }

private:
    Backend() = default;
    std::unique_ptr<runtime::Runtime> runtime_;
    DispatchContext dispatch_;
};

}  // namespace trawlex::startup
