#pragma once
// What the app state keeps of a running source: the means to stop its task. Each kind of
// source provides its own handle.

namespace trawlex::app {

class SourceHandle {
public:
    virtual ~SourceHandle() = default;
    // Tells the source's task to stop; returns at once.
    virtual void stop() = 0;
};

}  // namespace trawlex::app
