#include "runtime/runtime.hpp"

#include "base/log.hpp"

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>

#include <exception>
#include <optional>
#include <utility>

namespace trawlex::runtime {

namespace {

// Exposes shutdown(), which destroys the handlers (and so the suspended coroutines) still queued.
class OwnedIoContext : public asio::io_context {
public:
    using asio::io_context::io_context;
    using asio::io_context::shutdown;
};

void log_task_failure(std::exception_ptr failure) {
    if (!failure) return;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        base::log::get("runtime")->error("detached task failed: {}", e.what());
    } catch (...) {
        base::log::get("runtime")->error("detached task failed: unknown exception");
    }
}

}  // namespace

struct Runtime::Context {
    explicit Context(int concurrency) : io(concurrency), work(asio::make_work_guard(io)) {}

    OwnedIoContext io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
};

void spawn_detached(const asio::any_io_executor& executor, asio::awaitable<void> task) {
    asio::co_spawn(executor, std::move(task), [](std::exception_ptr failure) { log_task_failure(failure); });
}

Runtime::Runtime(std::size_t threads) {
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    context_ = std::make_unique<Context>(static_cast<int>(threads));
    pool_ = std::make_unique<BlockingPool>();
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        threads_.emplace_back([io = &context_->io] { io->run(); });
    }
}

Runtime::~Runtime() { stop_and_join(); }

asio::io_context& Runtime::io() { return context_->io; }

BlockingPool& Runtime::pool() { return *pool_; }

void Runtime::spawn_detached(asio::awaitable<void> task) {
    runtime::spawn_detached(context_->io.get_executor(), std::move(task));
}

void Runtime::stop_and_join() {
    if (!pool_) return;
    context_->work.reset();
    context_->io.stop();
    for (auto& t : threads_) t.join();
    threads_.clear();
    // The context's shutdown destroys its queued handlers without its lock, so nothing may post
    // to it meanwhile: pool jobs that finish from now on keep their completions instead.
    pool_->close_deliveries();
    // Suspended tasks, those parked in a queue's next() among them, are destroyed before the pool
    // is drained: a pool job blocked on a queue whose consumer was such a task is released when
    // the task's frame (and its queue) goes.
    // Then the tasks that waited on pool jobs, as those jobs end: a waiter's handler, destroyed,
    // queues its coroutine's unwinding on the context, which the next shutdown carries out (and
    // that may release more jobs). The pool is idle when none is left.
    do {
        context_->io.shutdown();
    } while (pool_->drop_kept_deliveries());
    pool_.reset();
}

}  // namespace trawlex::runtime
