#pragma once
// Blocking HTTPS GET for the updater: certificate checks on, few redirects, a size cap.

#include "base/result.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trawlex::shell {

struct FetchLimits {
    std::uint64_t max_bytes = 0;
    std::chrono::seconds connect_timeout{30};
    // The whole transfer, first byte to last.
    std::chrono::seconds total_timeout{60};
    // Plain HTTP to 127.0.0.1; only local test servers need it.
    bool allow_loopback_http = false;
};

// The body of a 200 answer to GET `url`. Only https URLs (and, when allowed, http://127.0.0.1)
// are fetched; redirects stay on https, at most 5. A body larger than `max_bytes` is refused,
// whether announced by its length or found while receiving.
base::Result<std::vector<std::uint8_t>> fetch_url(std::string_view url, const FetchLimits& limits);

}  // namespace trawlex::shell
