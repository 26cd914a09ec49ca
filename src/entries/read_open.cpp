/*
 * Opens files for read-back after checking a process-wide list of failures to imitate. A
 * ReadBackOpenFailure adds its entry when built and takes one out when destroyed, and an atomic
 * flag spares opens the mutex while the list is empty.
 */
#include "entries/read_open.hpp"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>

namespace trawlex::entries {

namespace {

struct Failures {
    std::atomic<bool> any{false};  // read without the lock on every open
    std::mutex mutex;
    std::vector<std::pair<std::string, int>> made;  // path ("" for all) and errno, oldest first
};

// Built on first use, so it is ready even for a failure object made during static initialisation.
Failures& failures() {
    static Failures f;
    return f;
}

// The errno an open of `path` is made to fail with, or 0.
int injected_failure(const char* path) {
    Failures& f = failures();
    if (!f.any.load(std::memory_order_acquire)) return 0;
    std::lock_guard lock(f.mutex);
    // Newest first: a failure for every path made after one for this path overrides it.
    for (auto it = f.made.rbegin(); it != f.made.rend(); ++it) {
        if (it->first.empty() || it->first == path) return it->second;
    }
    return 0;
}

}  // namespace

int open_for_read_back(const char* path) {
    if (const int injected = injected_failure(path); injected != 0) {
        errno = injected;
        return -1;
    }
    return ::open(path, O_RDONLY | O_CLOEXEC);
}

ReadBackOpenFailure::ReadBackOpenFailure(std::string path, int errnum) : path_(std::move(path)), errnum_(errnum) {
    Failures& f = failures();
    std::lock_guard lock(f.mutex);
    f.made.emplace_back(path_, errnum_);
    f.any.store(true, std::memory_order_release);
}

ReadBackOpenFailure::~ReadBackOpenFailure() {
    Failures& f = failures();
    std::lock_guard lock(f.mutex);
    const auto it = std::find(f.made.rbegin(), f.made.rend(), std::pair<std::string, int>(path_, errnum_));
    // A reverse iterator's base() is one element past the one it names, so stepping on first gives
    // the forward position of the match.
    if (it != f.made.rend()) f.made.erase(std::next(it).base());
    f.any.store(!f.made.empty(), std::memory_order_release);
}

}  // namespace trawlex::entries
