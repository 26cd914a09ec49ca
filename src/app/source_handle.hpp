#pragma once
// What the app state keeps of a running source: its id, the means to stop its task, and what the
// source list shows of it. Each kind of source provides its own handle.

#include "base/uuid.hpp"

#include <string>
#include <string_view>

namespace trawlex::app {

class SourceHandle {
public:
    virtual ~SourceHandle() = default;

    virtual base::Uuid id() const = 0;
    // Tells the source's task to stop; returns at once. A second call does nothing.
    virtual void stop() = 0;
    // "file", "pipe", "stdin", "docker" or "command".
    virtual std::string_view source_type() const = 0;
    virtual std::string name() const = 0;
};

}  // namespace trawlex::app
