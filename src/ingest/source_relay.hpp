#pragma once
// A source's one way to the page. The source's task sends every message here, and the relay
// passes it on to the channel the page gave for the source, which a new page can replace. It
// writes each status into the catalog, so the source list says what the page shows, and keeps
// what a newly attached channel needs to show the source as it stands.

#include "base/result.hpp"
#include "base/uuid.hpp"
#include "runtime/channel.hpp"
#include "storage/shared_index.hpp"

#include <mutex>
#include <optional>
#include <string>

namespace trawlex::ingest {

class SourceRelay final : public runtime::Channel {
public:
    // `status` is the one the source was registered with: what an attach sends until the task
    // sends its own.
    SourceRelay(base::Uuid source_id, std::string status, storage::SharedIndexPtr index, runtime::ChannelPtr page);

    // Never fails: a page channel that refuses a message is let go, and the source runs on
    // until a new channel is attached.
    base::Result<void> send(std::string json) override;

    // Messages go to `page` from now on. It is sent at once the detected format (when one is
    // known), the last status and the active view's entry count.
    void attach(runtime::ChannelPtr page);

    // For the relay of a run that a restart replaced: it still passes messages on to its own
    // channel, but its statuses are no longer the source's.
    void retire();

private:
    void remember(const std::string& json);
    void forward(std::string json);

    std::mutex mutex_;  // taken before the index lock, never after it
    base::Uuid source_id_;
    storage::SharedIndexPtr index_;
    runtime::ChannelPtr page_;
    std::optional<std::string> format_detected_;
    std::string status_;
    bool retired_ = false;
};

}  // namespace trawlex::ingest
