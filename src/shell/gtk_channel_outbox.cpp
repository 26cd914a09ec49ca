#include "shell/gtk_channel_outbox.hpp"

namespace trawlex::shell {

ChannelOutbox::ChannelOutbox(Scheduler schedule, Deliver deliver)
    : schedule_(std::move(schedule)), deliver_(std::move(deliver)) {}

base::Result<void> ChannelOutbox::push(std::uint64_t document, std::uint32_t channel_id, std::string json) {
    bool schedule = false;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return base::make_error("the page's channel is closed");
        // Not an error for the sender: a source goes on indexing for the page that comes next.
        if (document != document_) return {};
        queued_.push_back(Queued{channel_id, std::move(json)});
        if (!flush_pending_) flush_pending_ = schedule = true;
    }
    // Outside the lock: the scheduler may run the task at once in tests.
    if (schedule) schedule_([self = shared_from_this()] { self->flush(); });
    return {};
}

void ChannelOutbox::flush() {
    std::vector<Queued> batch;
    {
        std::lock_guard lock(mutex_);
        flush_pending_ = false;
        if (closed_) return;
        batch.swap(queued_);
    }
    if (batch.empty()) return;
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
