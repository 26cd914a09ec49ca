/*
 * Stands between a source's task and a replaceable page channel. Every message takes the same path
 * under the mutex: it is parsed for what a later page will need, then passed on unchanged. An
 * attach replays that kept state to the new channel, and retiring cuts only the link to the
 * catalog.
 */
#include "ingest/source_relay.hpp"

#include "base/json.hpp"
#include "base/json_reader.hpp"
#include "types/records.hpp"
#include "types/records_json.hpp"

#include <utility>

namespace trawlex::ingest {

namespace {

const std::string* string_at(const base::Json& object, std::string_view key) {
    const base::Json* value = object.find(key);
    return value != nullptr && value->is_string() ? &value->as_string() : nullptr;
}

}  // namespace

SourceRelay::SourceRelay(base::Uuid source_id, std::string status, storage::SharedIndexPtr index,
                         runtime::ChannelPtr page)
    : source_id_(source_id),
      index_(std::move(index)),
      page_(std::move(page)),
      status_(types::to_json(types::ChannelMessage(types::SourceStatusMessage(source_id, std::move(status))))) {}

base::Result<void> SourceRelay::send(std::string json) {
    std::lock_guard lock(mutex_);
    // Must come before forward, which consumes the string. It runs even with no page attached, so
    // a later attach can still replay the message.
    remember(json);
    forward(std::move(json));
    return {};
}

void SourceRelay::attach(runtime::ChannelPtr page) {
    std::lock_guard lock(mutex_);
    page_ = std::move(page);
    // Sent before the status and count. If the new page refuses one message, forward drops it and
    // the remaining calls do nothing.
    if (format_detected_) forward(*format_detected_);
    forward(status_);
    // The count as it is now, not the last one sent: other sources may have added since.
    const std::uint64_t total = index_->lock()->total_count();
    forward(types::to_json(types::ChannelMessage(types::TotalCountMessage(total))));
}

void SourceRelay::retire() {
    std::lock_guard lock(mutex_);
    retired_ = true;
}

void SourceRelay::remember(const std::string& json) {
    // Counts are not kept: an attach reads the current one.
    auto message = base::parse_json(json);
    // Text that is not an object with a string "type" is still forwarded; it just leaves no trace
    // here.
    if (!message || !message->is_object()) return;
    const std::string* type = string_at(*message, "type");
    if (type == nullptr) return;
    if (*type == "formatDetected") {
        format_detected_ = json;
    } else if (*type == "sourceStatus") {
        status_ = json;
        const std::string* status = string_at(*message, "status");
        const std::string* reason = string_at(*message, "message");
        // A retired relay still updates status_ for its own page; only the catalog write is
        // skipped.
        if (status != nullptr && !retired_) {
            index_->lock()->set_source_status(source_id_, *status,
                                              reason != nullptr ? std::optional<std::string>(*reason) : std::nullopt);
        }
    }
}

void SourceRelay::forward(std::string json) {
    if (!page_) return;
    if (!page_->send(std::move(json))) page_.reset();
}

}  // namespace trawlex::ingest
