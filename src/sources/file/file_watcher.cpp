/*
 * Runs one thread that sleeps in poll on a wake-up eventfd and an inotify descriptor and turns the
 * raw records about one path into debounced batches for the callback. The descriptors are made
 * first, then watch registers the directory and the file and starts the thread; the destructor
 * signals the eventfd and joins. Records go from drain_events through handle_event to note, which
 * feeds the debouncer, and run hands out what has come due. The watch descriptors have no lock:
 * watch sets them before the thread exists, and from then on the thread alone uses them.
 */
#include "sources/file/file_watcher.hpp"

#include "base/os_error.hpp"

#include <fmt/format.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

namespace trawlex::sources {

namespace {

// The file watch is replaced whenever the name is re-created, so it only has to see writes;
// truncation arrives as IN_MODIFY too.
constexpr std::uint32_t kFileMask = IN_MODIFY;
// IN_ONLYDIR is no event but a condition on the call: adding the watch fails when the path is not
// a directory.
constexpr std::uint32_t kDirMask =
    IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

base::Result<std::unique_ptr<FileWatcher>> FileWatcher::create(std::chrono::milliseconds timeout,
                                                               FileWatchCallback callback) {
    // Non-blocking because drain_events reads until EAGAIN; a blocking read would hold the thread
    // where the stop event cannot wake it.
    Fd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (inotify.get() < 0) {
        return base::make_error("cannot create inotify instance: " + base::os_error_text(errno));
    }
    Fd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (wake.get() < 0) {
        return base::make_error("cannot create wake-up event: " + base::os_error_text(errno));
    }
    return std::unique_ptr<FileWatcher>(
        new FileWatcher(std::move(inotify), std::move(wake), timeout, std::move(callback)));
}

FileWatcher::FileWatcher(Fd inotify, Fd wake, std::chrono::milliseconds timeout, FileWatchCallback callback)
    : inotify_(std::move(inotify)), wake_(std::move(wake)), debouncer_(timeout), callback_(std::move(callback)) {}

FileWatcher::~FileWatcher() {
    // No thread runs if watch was not called or did not succeed, so there is nothing to wake or
    // join.
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    // Cannot fail short of a full counter, which a single stop never reaches.
    [[maybe_unused]] auto written = ::write(wake_.get(), &one, sizeof one);
    thread_.join();
}

base::Result<void> FileWatcher::watch(const std::filesystem::path& path) {
    if (thread_.joinable()) return base::make_error(fmt::format("already watching {}", path_.string()));
    // "logs/" has an empty filename, and "." and ".." are directories; none gives a name to
    // compare directory events with.
    auto name = path.filename();
    if (name.empty() || name == "." || name == "..") {
        return base::make_error(fmt::format("{} does not name a file", path.string()));
    }
    auto dir = path.parent_path();
    if (dir.empty()) dir = ".";

    // The directory is watched before the file is looked up, so a file created between the two
    // calls is still noticed; the other order could miss it.
    int wd = ::inotify_add_watch(inotify_.get(), dir.c_str(), kDirMask);
    if (wd < 0) {
        const int err = errno;
        return base::make_error(fmt::format("cannot watch directory {}: {}", dir.string(), base::os_error_text(err)));
    }
    path_ = path;
    name_ = name.string();
    dir_wd_ = wd;
    if (auto followed = follow_file(); !followed) {
        ::inotify_rm_watch(inotify_.get(), dir_wd_);
        dir_wd_ = -1;
        return followed;
    }

    try {
        // Started last, since run uses the path, the name and both watch descriptors without a
        // lock.
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
        return base::make_error(fmt::format("cannot start the watcher thread: {}", base::os_error_text(e.code().value())));
    }
    return {};
}

base::Result<void> FileWatcher::follow_file() {
    int wd = ::inotify_add_watch(inotify_.get(), path_.c_str(), kFileMask);
    if (wd < 0) {
        const int err = errno;
        drop_file_watch();
        // Not there (yet, or any more): the directory watch reports when it appears.
        if (err == ENOENT) return {};
        return base::make_error(fmt::format("cannot watch {}: {}", path_.string(), base::os_error_text(err)));
    }
    // inotify returns the same descriptor for an inode it already watches. Equal numbers therefore
    // mean the same file, and removing the old watch would remove the current one.
    if (file_wd_ >= 0 && file_wd_ != wd) ::inotify_rm_watch(inotify_.get(), file_wd_);
    file_wd_ = wd;
    return {};
}

void FileWatcher::drop_file_watch() {
    if (file_wd_ < 0) return;
    // Fails harmlessly when the kernel has already dropped the watch with its inode.
    ::inotify_rm_watch(inotify_.get(), file_wd_);
    file_wd_ = -1;
}

// Clearing dir_wd_ makes the IN_IGNORED that follows for the same directory match nothing, so
// Removed is noted once. Afterwards neither the directory nor the file is watched.
void FileWatcher::lose_directory() {
    if (dir_wd_ < 0) return;
    ::inotify_rm_watch(inotify_.get(), dir_wd_);
    dir_wd_ = -1;
    drop_file_watch();
    note(FileEventKind::Removed);
}

void FileWatcher::note(FileEventKind kind) {
    debouncer_.add(FileEvent{kind, path_}, FileWatchDebouncer::Clock::now());
}

void FileWatcher::run() {
    bool inotify_live = true;
    for (;;) {
        int timeout_ms = -1;
        if (auto due = debouncer_.deadline()) {
            // Rounded up: with 0.4 ms left, poll waits 1 ms. Rounding down would give 0 and spin
            // until the deadline. Without a deadline the timeout stays -1, which waits until a
            // descriptor is ready.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - FileWatchDebouncer::Clock::now());
            timeout_ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        // poll skips a negative descriptor and leaves its revents at 0, which takes a broken
        // inotify descriptor out of the wait.
        pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {inotify_live ? inotify_.get() : -1, POLLIN, 0}};
        if (::poll(fds, 2, timeout_ms) < 0) {
            if (errno == EINTR) continue;
            callback_(base::make_error("waiting for file events failed: " + base::os_error_text(errno)));
            return;
        }
        // Checked before the file events, so a stop is not held up by reading or delivering them.
        if (fds[0].revents != 0) return;
        if (fds[1].revents != 0) {
            if (auto drained = drain_events(); !drained) {
                // Reading is broken for good; report it once and wait only for the stop.
                inotify_live = false;
                callback_(drained.take_error());
            }
        }
        if (auto batch = debouncer_.take_due(FileWatchDebouncer::Clock::now())) {
            callback_(FileWatchResult(std::move(*batch)));
        }
    }
}

base::Result<void> FileWatcher::drain_events() {
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        ssize_t got = ::read(inotify_.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            // The queue is empty, which is the normal way out of this loop.
            if (errno == EAGAIN) return {};
            return base::make_error("reading file events failed: " + base::os_error_text(errno));
        }
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            inotify_event header;
            std::memcpy(&header, buffer + at, sizeof header);
            const char* name = buffer + at + sizeof header;
            // The name is padded with null bytes up to header.len, so it ends at the first one.
            // Events about the watched object itself have length 0 and give an empty name.
            std::string event_name(name, ::strnlen(name, header.len));
            handle_event(header.wd, header.mask, event_name);
            // The step covers the padding too: "app.log" is padded to 16 bytes, which with the
            // 16-byte header makes 32.
            at += static_cast<ssize_t>(sizeof header + header.len);
        }
    }
}

void FileWatcher::handle_event(int wd, unsigned mask, const std::string& name) {
    // Tested first because an overflow record carries descriptor -1 and would match neither watch
    // below.
    if (mask & IN_Q_OVERFLOW) {
        // Events were lost: look at the name afresh and let the reader re-read what is there.
        if (dir_wd_ >= 0) {
            if (auto followed = follow_file(); !followed) callback_(followed.take_error());
        }
        note(FileEventKind::Modified);
        return;
    }
    if (wd >= 0 && wd == dir_wd_) {
        // The kernel sends IN_IGNORED and IN_UNMOUNT without their being in the mask.
        if (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
            lose_directory();
            return;
        }
        if (name != name_) return;
        if (mask & (IN_CREATE | IN_MOVED_TO)) {
            // The watch moves to the new file before Created is noted. A failure goes to the
            // callback at once, ahead of the batched events, and Created is noted all the same.
            if (auto followed = follow_file(); !followed) callback_(followed.take_error());
            note(FileEventKind::Created);
        } else if (mask & (IN_DELETE | IN_MOVED_FROM)) {
            // Writes to the file under its old name no longer concern this path.
            drop_file_watch();
            note(FileEventKind::Removed);
        }
        return;
    }
    // Records still queued for a replaced watch carry its old number and are dropped here.
    if (wd >= 0 && wd == file_wd_) {
        // The kernel has ended this watch; forgetting the number keeps drop_file_watch from
        // removing it again.
        if (mask & IN_IGNORED) {
            file_wd_ = -1;
        } else if (mask & IN_MODIFY) {
            note(FileEventKind::Modified);
        }
    }
}

}  // namespace trawlex::sources
