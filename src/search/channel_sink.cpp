/*
 * Serialises one search message and hands back the channel's own result unchanged.
 */
#include "search/channel_sink.hpp"

#include "types/records_json.hpp"

namespace trawlex::search::sink {

base::Result<void> ChannelSink::send_result(types::SearchMessage message) {
    return channel_->send(types::to_json(message));
}

}  // namespace trawlex::search::sink
