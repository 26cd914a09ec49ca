#pragma once
// What a file watcher reports about the one path it watches.

#include "base/result.hpp"

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

namespace trawlex::sources {

enum class FileEventKind {
    Modified,  // the file under the name was written to or truncated
    Created,   // the name now refers to a new file: created, or renamed in over the old one
    Removed,   // the name went away: deleted, renamed away, or its directory is gone
};

std::string_view file_event_kind_name(FileEventKind kind);

struct FileEvent {
    FileEventKind kind;
    std::filesystem::path path;

    bool operator==(const FileEvent&) const = default;
};

// One debounced delivery: the events since the previous one, in order, or an error of the watcher.
using FileWatchResult = base::Result<std::vector<FileEvent>>;
using FileWatchCallback = std::function<void(FileWatchResult)>;

}  // namespace trawlex::sources
