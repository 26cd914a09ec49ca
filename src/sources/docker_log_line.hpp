#pragma once
// A line of a container's log as the engine sends it with timestamps on: the engine's time stamp,
// one space, then the text the container wrote.

#include <cstdint>
#include <optional>
#include <string_view>

namespace trawlex::sources::docker {

struct DockerLogLine {
    std::optional<std::int64_t> timestamp_ms;  // none when the prefix is not a date-time
    std::string_view text;
};

// The text after the first space (the whole line when it holds none, then without a time
// stamp); the part before the space read as an RFC 3339 date-time.
DockerLogLine split_docker_log_line(std::string_view line);

// An RFC 3339 date-time with its offset ("Z" or ±hh:mm) as milliseconds since the Unix epoch;
// digits below the millisecond are dropped. None for anything else.
std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text);

}  // namespace trawlex::sources::docker
