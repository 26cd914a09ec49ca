#pragma once
// A scripted blocking input and a way to await a task body from a test thread.

#include "base/result.hpp"
#include "runtime/runtime.hpp"
#include "sources/streamed/streamed_input.hpp"
#include "support/eventually.hpp"

#include <asio/awaitable.hpp>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace trawlex::sources::testing {

// Hands out its lines, then ends, fails, or blocks until released (an idle input).
class ScriptedInput {
public:
    enum class After { End, Fail, BlockUntilReleased };

    ScriptedInput(std::vector<std::string> lines, After after) : lines_(std::move(lines)), after_(after) {}

    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    base::Result<std::optional<std::string>> read_line() {
        std::unique_lock lock(mutex_);
        if (next_ < lines_.size()) return std::optional<std::string>(lines_[next_++]);
        if (after_ == After::Fail) return base::make_error("input broke");
        if (after_ == After::BlockUntilReleased) changed_.wait(lock, [this] { return released_; });
        return std::optional<std::string>();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::size_t next_ = 0;
    After after_;
    bool released_ = false;
};

// The reader the task owns; the script stays with the test so that it can release it.
class ScriptedReader final : public StreamedLineReader {
public:
    explicit ScriptedReader(std::shared_ptr<ScriptedInput> input) : input_(std::move(input)) {}
    base::Result<std::optional<std::string>> read_line() override { return input_->read_line(); }

private:
    std::shared_ptr<ScriptedInput> input_;
};

inline asio::awaitable<void> settle(asio::awaitable<base::Result<void>> body,
                                    std::shared_ptr<std::promise<base::Result<void>>> done) {
    auto result = co_await std::move(body);
    done->set_value(std::move(result));
}

inline std::future<base::Result<void>> start(::trawlex::runtime::Runtime& rt, asio::awaitable<base::Result<void>> body) {
    auto done = std::make_shared<std::promise<base::Result<void>>>();
    auto future = done->get_future();
    rt.spawn_detached(settle(std::move(body), std::move(done)));
    return future;
}

using ::trawlex::testing::deadline;
using ::trawlex::testing::eventually;

}  // namespace trawlex::sources::testing
