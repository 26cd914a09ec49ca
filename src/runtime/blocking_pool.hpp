#pragma once
// An elastic pool of plain threads for work that blocks (file and stdin reads, search chunks), so
// no io_context worker ever blocks. It grows a thread whenever no idle one is free, up to a cap;
// beyond the cap jobs queue. Threads idle for a while exit.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace trawlex::runtime {

class BlockingPool {
public:
    static constexpr std::size_t default_max_threads = 512;
    static constexpr std::chrono::milliseconds default_idle_timeout{10'000};

    explicit BlockingPool(std::size_t max_threads = default_max_threads,
                          std::chrono::milliseconds idle_timeout = default_idle_timeout);
    // Runs every queued job, then joins all threads.
    ~BlockingPool();

    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    // Never blocks the caller. A job that throws is logged and does not stop its thread.
    void submit(std::function<void()> job);

    // Threads currently alive (busy or idle).
    std::size_t thread_count() const;

    // Hands a finished job's result back to whoever waits for it (a post to an io_context). Until
    // close_deliveries() it runs at once, under the pool's lock, so it is ordered before the
    // close; after it, it is kept undelivered, to be destroyed by drop_kept_deliveries().
    void deliver(std::function<void()> delivery);
    // For the owner of the io_context that deliveries post to, before it shuts that context
    // down: from now on no delivery touches it.
    void close_deliveries();
    // After close_deliveries(): waits until a delivery is kept or no job is queued or running,
    // then destroys the kept ones (and the waiters they hold) on the calling thread. False when
    // there was none, the pool being idle.
    bool drop_kept_deliveries();

private:
    using ThreadList = std::list<std::thread>;

    void worker(ThreadList::iterator self);

    const std::size_t max_threads_;
    const std::chrono::milliseconds idle_timeout_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    ThreadList threads_;
    // Threads that left on idle timeout; joined by the next new thread or by the destructor.
    std::vector<std::thread> exited_;
    std::size_t idle_ = 0;
    std::size_t busy_ = 0;
    bool stopping_ = false;
    bool deliveries_closed_ = false;
    std::vector<std::function<void()>> kept_deliveries_;
    // Signalled, once deliveries are closed, when one is kept or the last busy job ends.
    std::condition_variable settled_;
};

}  // namespace trawlex::runtime
