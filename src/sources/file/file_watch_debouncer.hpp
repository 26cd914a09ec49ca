#pragma once
// The batching rule of the file watcher, apart from the OS: events collect until `timeout` after
// the first one of a batch, so a steady stream of writes still yields a batch every `timeout`,
// and a lone write is delivered `timeout` after it.

#include "sources/file/file_watch_event.hpp"

#include <chrono>
#include <optional>
#include <vector>

namespace trawlex::sources {

class FileWatchDebouncer {
public:
    using Clock = std::chrono::steady_clock;

    explicit FileWatchDebouncer(std::chrono::milliseconds timeout) : timeout_(timeout) {}

    // Adds an event seen at `now`; an event equal to the last pending one is folded into it.
    void add(FileEvent event, Clock::time_point now);

    // When the pending batch is due; none while nothing is pending.
    std::optional<Clock::time_point> deadline() const;

    // The pending batch when it is due at `now` (and it is then emptied); none otherwise.
    std::optional<std::vector<FileEvent>> take_due(Clock::time_point now);

private:
    std::chrono::milliseconds timeout_;
    std::vector<FileEvent> pending_;
    Clock::time_point first_;
};

}  // namespace trawlex::sources
