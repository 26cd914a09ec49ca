#pragma once
// The page's per-search channel: each message as its JSON text.

#include "base/result.hpp"
#include "runtime/channel.hpp"
#include "types/records.hpp"

namespace trawlex::search::sink {

class ChannelSink {
public:
    explicit ChannelSink(runtime::ChannelPtr channel) : channel_(std::move(channel)) {}

    // The channel's own error text when delivering fails.
    base::Result<void> send_result(types::SearchMessage message);

private:
    runtime::ChannelPtr channel_;
};

}  // namespace trawlex::search::sink
