#pragma once
// A gate that test jobs wait at until the test opens it, counting how many are waiting.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace trawlex::testing {

class Gate {
public:
    // Blocks until open(); records how many callers were inside at once.
    void pass() {
        std::unique_lock lock(mutex_);
        ++inside_;
        if (inside_ > most_inside_) most_inside_ = inside_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        --inside_;
    }

    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

    bool wait_inside(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return inside_ >= count; });
    }

    std::size_t most_inside() const {
        std::lock_guard lock(mutex_);
        return most_inside_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t inside_ = 0;
    std::size_t most_inside_ = 0;
    bool open_ = false;
};

}  // namespace trawlex::testing
