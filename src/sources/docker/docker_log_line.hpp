#pragma once
// A line of a container's log: the text the container wrote and the time the engine stamped on it.

#include <cstdint>
#include <optional>
#include <string_view>

namespace trawlex::sources::docker {

struct DockerLogLine {
    std::optional<std::int64_t> timestamp_ms;  // none when the line's first word is not a date-time
    std::string_view text;
};

// An RFC 3339 date-time with its offset ("Z" or ±hh:mm) as milliseconds since the Unix epoch;
// digits below the millisecond are dropped. None for anything else.
std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text);

}  // namespace trawlex::sources::docker
