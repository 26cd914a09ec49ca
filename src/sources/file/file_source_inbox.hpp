#pragma once
// The tail loop's one inbox: the watcher's results, the ticks and the stop signal arrive in one
// queue in the order they happened, so none of them starves the others.

#include "runtime/merged_queue.hpp"
#include "sources/file/file_watch_event.hpp"

#include <optional>
#include <utility>

namespace trawlex::sources::file {

struct FileTaskEvent {
    enum class Kind { Watch, Tick, Stop };

    // Constructors, not braces: g++ 12 mishandles aggregate temporaries near co_await.
    static FileTaskEvent watch(FileWatchResult result) { return FileTaskEvent(Kind::Watch, std::move(result)); }
    static FileTaskEvent tick() { return FileTaskEvent(Kind::Tick, std::nullopt); }
    static FileTaskEvent stop() { return FileTaskEvent(Kind::Stop, std::nullopt); }

    Kind kind;
    // Set for Watch only.
    std::optional<FileWatchResult> result;

private:
    FileTaskEvent(Kind k, std::optional<FileWatchResult> r) : kind(k), result(std::move(r)) {}
};

using FileInbox = ::trawlex::runtime::MergedQueue<FileTaskEvent>;

}  // namespace trawlex::sources::file
