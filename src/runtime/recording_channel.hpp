#pragma once
// A channel that records what is sent, for tests: thread-safe, waitable, and closable with the
// error text that every later send fails with.

#include "runtime/channel.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace trawlex::runtime {

class RecordingChannel final : public Channel {
public:
    base::Result<void> send(std::string json) override;

    std::vector<std::string> messages() const;

    // True once at least `count` messages were recorded; false when the deadline passes first.
    bool wait_for_count(std::size_t count, std::chrono::steady_clock::time_point deadline) const;

    // Every later send fails with base::Error{error_text} and records nothing.
    void close(std::string error_text);

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> messages_;
    std::optional<std::string> closed_with_;
};

}  // namespace trawlex::runtime
