/*
 * Builds the page's messages and puts each on a channel. Each public function constructs one typed
 * record and hands it to a shared local helper, which turns it into JSON and sends it. The
 * channel's own result goes back to the caller, who decides whether a lost message matters.
 */
#include "ingest/notify.hpp"

#include "types/records.hpp"
#include "types/records_json.hpp"

namespace trawlex::ingest::notify {

namespace {
base::Result<void> send(runtime::Channel& channel, types::ChannelMessage message) {
    return channel.send(types::to_json(message));
}
}  // namespace

base::Result<void> send_total_count(runtime::Channel& channel, std::uint64_t count) {
    return send(channel, types::TotalCountMessage(count));
}

base::Result<void> send_source_status(runtime::Channel& channel, const base::Uuid& source_id, const std::string& status,
                                      std::optional<std::string> message, std::optional<float> progress) {
    types::SourceStatusMessage status_message(source_id, status, progress);
    status_message.message = std::move(message);
    return send(channel, std::move(status_message));
}

base::Result<void> send_format_detected(runtime::Channel& channel, const formats::loader::LoadedFormat& format) {
    return send(channel, types::FormatDetectedMessage(format.display_fields, format.has_level, format.name));
}

}  // namespace trawlex::ingest::notify
