#pragma once
// The global index behind the app's one mutex. Holders do in-memory work only: never I/O, a
// send or an await while the lock is held.

#include "storage/global_index.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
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

    SharedIndex() = default;
    // Waits for a compaction under way.
    ~SharedIndex();
    SharedIndex(const SharedIndex&) = delete;
    SharedIndex& operator=(const SharedIndex&) = delete;

    Locked lock() { return Locked(*this); }
    // Without the lock: makes ready the entry segments that `entries` more will need.
    void reserve_room(std::size_t entries) { pool_->reserve(entries); }
    template <class F>
    decltype(auto) with(F&& f) {
        std::lock_guard guard(mutex_);
        return std::forward<F>(f)(index_);
    }

    // Takes removed sources' entries out of memory, holding the lock only to begin and to finish;
    // false when there was nothing to do or the index kept changing shape meanwhile.
    bool compact();
    // The same on the index's own thread once requests have settled, then the freed heap goes
    // back to the system; returns at once.
    void request_compaction();

private:
    void run_compactions();

    std::mutex mutex_;
    GlobalIndex index_;
    // The index's own pool, fixed at construction and thread-safe: reached without the lock.
    std::shared_ptr<SegmentPool> pool_ = index_.index().store().pool();

    std::mutex compaction_mutex_;
    std::condition_variable compaction_wake_;
    bool compaction_wanted_ = false;
    bool stopping_ = false;
    std::thread compactor_;  // started by the first request
};

using SharedIndexPtr = std::shared_ptr<SharedIndex>;

}  // namespace trawlex::storage
