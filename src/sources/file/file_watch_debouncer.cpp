/*
 * Collects file events into a batch whose deadline is fixed by its first event, and gives the
 * batch away once that has passed.
 */
#include "sources/file/file_watch_debouncer.hpp"

#include <utility>

namespace trawlex::sources {

void FileWatchDebouncer::add(FileEvent event, Clock::time_point now) {
    // Later events leave first_ alone: with a 100 ms timeout, events at 0 and 90 ms are both due
    // at 100.
    if (pending_.empty()) first_ = now;
    if (!pending_.empty() && pending_.back() == event) return;
    pending_.push_back(std::move(event));
}

std::optional<FileWatchDebouncer::Clock::time_point> FileWatchDebouncer::deadline() const {
    if (pending_.empty()) return std::nullopt;
    return first_ + timeout_;
}

std::optional<std::vector<FileEvent>> FileWatchDebouncer::take_due(Clock::time_point now) {
    auto due = deadline();
    if (!due || now < *due) return std::nullopt;
    // Emptying pending_ also clears the deadline until the next add.
    return std::exchange(pending_, {});
}

}  // namespace trawlex::sources
