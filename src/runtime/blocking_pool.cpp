#include "runtime/blocking_pool.hpp"

#include "base/log.hpp"

#include <exception>
#include <utility>

namespace trawlex::runtime {

namespace {

void run_job(std::function<void()>& job) {
    try {
        job();
    } catch (const std::exception& e) {
        base::log::get("runtime")->error("blocking job failed: {}", e.what());
    } catch (...) {
        base::log::get("runtime")->error("blocking job failed: unknown exception");
    }
}

}  // namespace

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout)
    : max_threads_(max_threads == 0 ? 1 : max_threads), idle_timeout_(idle_timeout) {}

BlockingPool::~BlockingPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Jobs still running may submit more and so start threads; repeat until none are left.
    for (;;) {
        ThreadList running;
        std::vector<std::thread> exited;
        {
            std::lock_guard lock(mutex_);
            running.swap(threads_);
            exited.swap(exited_);
        }
        if (running.empty() && exited.empty()) break;
        for (auto& t : running) t.join();
        for (auto& t : exited) t.join();
    }
}

void BlockingPool::submit(std::function<void()> job) {
    bool grown = false;
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        // Every queued job is matched with an idle thread, or a new one while under the cap.
        if (jobs_.size() > idle_ && threads_.size() < max_threads_) {
            auto self = threads_.emplace(threads_.end());
            // The new thread joins those that left on idle timeout, so the caller (often an io
            // worker) never waits for a join.
            *self = std::thread([this, self, exited = std::exchange(exited_, {})]() mutable {
                for (auto& t : exited) t.join();
                exited.clear();
                worker(self);
            });
            grown = true;
        }
    }
    if (!grown) wake_.notify_one();
}

std::size_t BlockingPool::thread_count() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

void BlockingPool::deliver(std::function<void()> delivery) {
    std::lock_guard lock(mutex_);
    if (!deliveries_closed_) {
        delivery();
        return;
    }
    kept_deliveries_.push_back(std::move(delivery));
    settled_.notify_all();
}

void BlockingPool::close_deliveries() {
    std::lock_guard lock(mutex_);
    deliveries_closed_ = true;
}

bool BlockingPool::drop_kept_deliveries() {
    std::vector<std::function<void()>> kept;
    {
        std::unique_lock lock(mutex_);
        settled_.wait(lock, [this] { return !kept_deliveries_.empty() || (busy_ == 0 && jobs_.empty()); });
        kept.swap(kept_deliveries_);
    }
    // Destroyed outside the lock: a waiter that goes with them may release a job blocked on what
    // it owned.
    const bool dropped = !kept.empty();
    kept.clear();
    return dropped;
}

void BlockingPool::worker(ThreadList::iterator self) {
    std::unique_lock lock(mutex_);
    for (;;) {
        while (!jobs_.empty()) {
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            ++busy_;
            lock.unlock();
            run_job(job);
            job = nullptr;  // what the job captured is released outside the lock
            lock.lock();
            if (--busy_ == 0 && deliveries_closed_) settled_.notify_all();
        }
        if (stopping_) return;
        ++idle_;
        const bool woken = wake_.wait_for(lock, idle_timeout_, [this] { return !jobs_.empty() || stopping_; });
        --idle_;
        if (!woken) {
            // The destructor owns the thread list once stopping; otherwise leave it for joining.
            if (!stopping_) {
                exited_.push_back(std::move(*self));
                threads_.erase(self);
            }
            return;
        }
    }
}

}  // namespace trawlex::runtime
