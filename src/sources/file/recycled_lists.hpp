#pragma once
// Lists that the chunks of one read hand on to the chunks after them, so that their pages are
// touched once per read, not once per chunk: a fresh list of megabytes costs a page fault every
// 4 KiB, more than filling it. Thread-safe.

#include <cstddef>
#include <mutex>
#include <vector>

namespace trawlex::sources::file {

template <class T>
class RecycledLists {
public:
    // Holds no more than `most` lists; further ones are freed.
    explicit RecycledLists(std::size_t most) : most_(most) {}

    // A list handed back before, as it was handed back, or an empty one.
    std::vector<T> take() {
        std::lock_guard guard(mutex_);
        if (lists_.empty()) return {};
        std::vector<T> list = std::move(lists_.back());
        lists_.pop_back();
        return list;
    }

    void clear() {
        std::lock_guard guard(mutex_);
        lists_.clear();
    }

    void give(std::vector<T> list) {
        if (list.capacity() == 0) return;
        std::lock_guard guard(mutex_);
        if (lists_.size() < most_) lists_.push_back(std::move(list));
    }

private:
    const std::size_t most_;
    std::mutex mutex_;
    std::vector<std::vector<T>> lists_;
};

}  // namespace trawlex::sources::file
