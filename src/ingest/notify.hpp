#pragma once
// Messages from a source task to the page, on the channel the page passed to the source command.

#include "base/result.hpp"
#include "base/uuid.hpp"
#include "formats/loaded_format.hpp"
#include "runtime/channel.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace trawlex::ingest::notify {

base::Result<void> send_total_count(runtime::Channel& channel, std::uint64_t count);
base::Result<void> send_source_status(runtime::Channel& channel, const base::Uuid& source_id, const std::string& status,
                                      std::optional<std::string> message, std::optional<float> progress);
base::Result<void> send_format_detected(runtime::Channel& channel, const formats::loader::LoadedFormat& format);

}  // namespace trawlex::ingest::notify
