#pragma once
// The back end's threads: one io_context run by a thread per processor for tasks and commands,
// and the blocking pool for work that would block one of those threads.

#include "runtime/blocking_pool.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>

#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace trawlex::runtime {

// Starts a task that nothing awaits. An exception leaving it is caught and logged once at error
// level; it never reaches Asio.
void spawn_detached(const asio::any_io_executor& executor, asio::awaitable<void> task);

class Runtime {
public:
    // threads == 0: one per processor.
    explicit Runtime(std::size_t threads = 0);
    ~Runtime();

    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::io_context& io();
    BlockingPool& pool();

    void spawn_detached(asio::awaitable<void> task);

    // Stops the io_context, joins its threads and destroys the tasks still suspended, so that
    // pool jobs waiting on them are released; then waits for the pool's jobs, destroying the
    // tasks that await them as they end (no job posts to the context once it shuts down), and
    // joins the pool, after which pool() must not be used. Every task is gone when it returns.
    // Idempotent; the destructor calls it. Never call it from a worker.
    void stop_and_join();

private:
    struct Context;

    std::unique_ptr<Context> context_;
    std::unique_ptr<BlockingPool> pool_;
    std::vector<std::thread> threads_;
};

}  // namespace trawlex::runtime
