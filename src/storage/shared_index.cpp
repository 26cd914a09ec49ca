#include "storage/shared_index.hpp"

#include "base/malloc_tuning.hpp"

#include <chrono>

namespace trawlex::storage {

namespace {
// Compactions begun while sources are being removed or filters changed are refused; a few tries
// and then a pause before the next round.
constexpr int kTries = 3;
constexpr std::chrono::seconds kRetryPause{1};
// Removals come in bursts (a user clearing several sources): one compaction after the last of
// them, not a copy of the whole list for each.
constexpr std::chrono::milliseconds kSettle{300};
}  // namespace

SharedIndex::~SharedIndex() {
    {
        std::lock_guard guard(compaction_mutex_);
        stopping_ = true;
    }
    compaction_wake_.notify_all();
    if (compactor_.joinable()) compactor_.join();
}

bool SharedIndex::compact() {
    for (int attempt = 0; attempt < kTries; ++attempt) {
        std::optional<Compaction> c = lock()->begin_compaction();
        if (!c) return false;
        build_compaction(*c);
        const bool finished = lock()->finish_compaction(*c);
        // The segments no list holds any more are unmapped as the last snapshot lets go of them;
        // the freed position blocks are heap, which glibc keeps resident unless asked.
        c.reset();
        base::give_back_free_heap();
        if (finished) return true;
    }
    return false;
}

void SharedIndex::request_compaction() {
    {
        std::lock_guard guard(compaction_mutex_);
        compaction_wanted_ = true;
        if (!compactor_.joinable()) compactor_ = std::thread([this] { run_compactions(); });
    }
    compaction_wake_.notify_all();
}

void SharedIndex::run_compactions() {
    std::unique_lock guard(compaction_mutex_);
    while (true) {
        compaction_wake_.wait(guard, [&] { return compaction_wanted_ || stopping_; });
        do {
            compaction_wanted_ = false;
            compaction_wake_.wait_for(guard, kSettle, [&] { return compaction_wanted_ || stopping_; });
        } while (compaction_wanted_ && !stopping_);
        if (stopping_) return;
        guard.unlock();
        // Even with nothing to compact, the removal freed its views' old blocks.
        if (!compact()) base::give_back_free_heap();
        const bool left = lock()->retired_entries() > 0;
        guard.lock();
        if (left && !stopping_) {
            compaction_wake_.wait_for(guard, kRetryPause, [&] { return stopping_; });
            compaction_wanted_ = true;
        }
    }
}

}  // namespace trawlex::storage
