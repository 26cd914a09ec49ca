#pragma once
// Which version of the Docker Engine API to speak: the engine's own, capped at the newest this
// client knows, and refused below the oldest it can work with.

#include "base/result.hpp"

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace trawlex::sources::docker {

struct ApiVersion {
    int major = 0;
    int minor = 0;

    auto operator<=>(const ApiVersion&) const = default;
    std::string text() const;  // "1.41"
};

// The newest version this client is written against.
inline constexpr ApiVersion kNewestApi{1, 47};
// The oldest it works with: the log request's `until` parameter came with API 1.35; the other
// calls (the container list, inspect's Config.Tty, the logs' follow, timestamps, since and tail,
// /_ping and /version) are older.
inline constexpr ApiVersion kOldestApi{1, 35};
// From this version on the engine names a logs response's framing in its Content-Type; below it
// every logs response says "raw-stream", multiplexed or not.
inline constexpr ApiVersion kFramingContentTypeApi{1, 42};

// "1.41" -> {1, 41}; none for anything else.
std::optional<ApiVersion> parse_api_version(std::string_view text);

// The version to speak with an engine that reports `engine`: the lower of it and kNewestApi;
// an error naming both versions when it is older than kOldestApi.
base::Result<ApiVersion> choose_api_version(std::string_view engine);

}  // namespace trawlex::sources::docker
