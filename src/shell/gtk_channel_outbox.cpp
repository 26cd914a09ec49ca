#include "shell/gtk_channel_outbox.hpp"

namespace trawlex::shell {

ChannelOutbox::ChannelOutbox(Scheduler schedule, Deliver deliver, Now now, std::chrono::milliseconds interval)
    : schedule_(std::move(schedule)), deliver_(std::move(deliver)), now_(std::move(now)), interval_(interval) {}

base::Result<void> ChannelOutbox::push(std::uint64_t document, std::uint32_t channel_id, std::string json) {
    bool schedule = false;
    std::chrono::milliseconds delay{0};
    {
        std::lock_guard lock(mutex_);
        if (closed_) return base::make_error("the page's channel is closed");
        // Not an error for the sender: a source goes on indexing for the page that comes next.
        if (document != document_) return {};
        queued_.push_back(Queued{channel_id, std::move(json)});
        if (!flush_pending_) {
            flush_pending_ = schedule = true;
            if (last_flush_) {
                const auto due = *last_flush_ + interval_;
                const auto now = now_();
                // Rounded up: a timer a little early would find the interval not yet over.
                if (due > now) delay = std::chrono::ceil<std::chrono::milliseconds>(due - now);
            }
        }
    }
    // Outside the lock: the scheduler may run the task at once in tests.
    if (schedule) schedule_(delay, [self = shared_from_this()] { self->flush_scheduled(); });
    return {};
}

void ChannelOutbox::flush_scheduled() {
    {
        std::lock_guard lock(mutex_);
        flush_pending_ = false;
    }
    flush();
}

void ChannelOutbox::flush() {
    std::vector<Queued> batch;
    {
        std::lock_guard lock(mutex_);
        if (closed_ || queued_.empty()) return;
        // A flush before an answer leaves the scheduled one pending: it delivers what comes
        // after, or finds nothing.
        batch.swap(queued_);
        last_flush_ = now_();
    }
    std::size_t size = 2;
    for (const Queued& q : batch) size += q.json.size() + 16;
    std::string text;
    text.reserve(size);
    text.push_back('[');
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (i) text.push_back(',');
        text.push_back('[');
        text += std::to_string(batch[i].channel_id);
        text.push_back(',');
        text += batch[i].json;
        text.push_back(']');
    }
    text.push_back(']');
    deliver_(std::move(text));
}

void ChannelOutbox::new_document() {
    std::lock_guard lock(mutex_);
    ++document_;
    queued_.clear();
}

std::uint64_t ChannelOutbox::document() const {
    std::lock_guard lock(mutex_);
    return document_;
}

void ChannelOutbox::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queued_.clear();
}

}  // namespace trawlex::shell
