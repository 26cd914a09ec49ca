/*
 * One mutex guards both the recorded messages and the closing text, so a send racing with close()
 * is either recorded or refused, never both.
 */
#include "runtime/recording_channel.hpp"

#include <utility>

namespace trawlex::runtime {

base::Result<void> RecordingChannel::send(std::string json) {
    {
        std::lock_guard lock(mutex_);
        if (closed_with_) return base::Error{*closed_with_};
        messages_.push_back(std::move(json));
    }
    // Waiters may be waiting for different counts, so all are woken and each rechecks its own.
    changed_.notify_all();
    return {};
}

std::vector<std::string> RecordingChannel::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

bool RecordingChannel::wait_for_count(std::size_t count, std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [&] { return messages_.size() >= count; });
}

void RecordingChannel::close(std::string error_text) {
    std::lock_guard lock(mutex_);
    closed_with_ = std::move(error_text);
}

}  // namespace trawlex::runtime
