#pragma once
// Follows one file by name with inotify: the file itself for writes, and its directory so that a
// rename away, a deletion and a re-creation of the name are seen. Events are batched by a
// FileWatchDebouncer on the watcher's own thread and handed to the callback there.

#include "base/result.hpp"
#include "base/unique_fd.hpp"
#include "sources/file/file_watch_debouncer.hpp"
#include "sources/file/file_watch_event.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace trawlex::sources {

class FileWatcher {
public:
    // The inotify instance and the stop event; fails on OS limits. The callback runs on the
    // watcher's thread and must not throw.
    static base::Result<std::unique_ptr<FileWatcher>> create(std::chrono::milliseconds timeout,
                                                             FileWatchCallback callback);

    // Watches `path` (once per watcher) and starts the thread. Its directory must exist; the
    // file need not yet: its creation is reported.
    base::Result<void> watch(const std::filesystem::path& path);

    // Stops and joins the thread, dropping events not yet delivered. A callback that is blocked
    // (say on a full queue) must be released first, by closing that queue.
    ~FileWatcher();

    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

private:
    using Fd = base::UniqueFd;

    FileWatcher(Fd inotify, Fd wake, std::chrono::milliseconds timeout, FileWatchCallback callback);

    void run();
    base::Result<void> drain_events();
    void handle_event(int wd, unsigned mask, const std::string& name);
    base::Result<void> follow_file();
    void drop_file_watch();
    void lose_directory();
    void note(FileEventKind kind);

    Fd inotify_;
    Fd wake_;
    FileWatchDebouncer debouncer_;
    FileWatchCallback callback_;
    std::filesystem::path path_;
    std::string name_;
    int dir_wd_ = -1;
    int file_wd_ = -1;
    std::thread thread_;
};

}  // namespace trawlex::sources
