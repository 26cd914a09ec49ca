#pragma once
// The global index behind the app's one mutex. Holders do in-memory work only: never I/O, a
// send or an await while the lock is held.

#include "storage/global_index.hpp"

#include <memory>
#include <mutex>
#include <utility>

namespace trawlex::storage {

class SharedIndex {
public:
    class Locked {
    public:
        explicit Locked(SharedIndex& owner) : lock_(owner.mutex_), index_(owner.index_) {}
        GlobalIndex* operator->() const { return &index_; }
        GlobalIndex& operator*() const { return index_; }

    private:
        std::unique_lock<std::mutex> lock_;
        GlobalIndex& index_;
    };

    Locked lock() { return Locked(*this); }
    // Without the lock: makes ready the entry segments that `entries` more will need.
    void reserve_room(std::size_t entries) { pool_->reserve(entries); }
    template <class F>
    decltype(auto) with(F&& f) {
        std::lock_guard guard(mutex_);
        return std::forward<F>(f)(index_);
    }

private:
    std::mutex mutex_;
    GlobalIndex index_;
    // The index's own pool, fixed at construction and thread-safe: reached without the lock.
    std::shared_ptr<SegmentPool> pool_ = index_.index().store().pool();
};

using SharedIndexPtr = std::shared_ptr<SharedIndex>;

}  // namespace trawlex::storage
