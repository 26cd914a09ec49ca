/*
 * Reads "major.minor" version texts and settles which version to speak with an engine. Versions
 * compare by major first and then by minor, as numbers, so 1.9 is older than 1.35.
 */
#include "sources/docker/docker_api_version.hpp"

#include <algorithm>
#include <charconv>

namespace trawlex::sources::docker {

namespace {

std::optional<int> number(std::string_view text) {
    int value = 0;
    // from_chars would accept a leading minus, so the first character must be a digit. At most six
    // digits always fit an int.
    if (text.empty() || text.size() > 6 || text.front() < '0' || text.front() > '9') return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string ApiVersion::text() const { return std::to_string(major) + "." + std::to_string(minor); }

std::optional<ApiVersion> parse_api_version(std::string_view text) {
    const auto dot = text.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const auto major = number(text.substr(0, dot));
    // Split at the first dot, so "1.41.2" leaves "41.2" as the minor part, which number() refuses.
    const auto minor = number(text.substr(dot + 1));
    if (!major || !minor) return std::nullopt;
    return ApiVersion{*major, *minor};
}

base::Result<ApiVersion> choose_api_version(std::string_view engine) {
    const auto version = parse_api_version(engine);
    if (!version) return base::make_error("Docker engine reports an API version that cannot be read: \"" +
                                          std::string(engine) + "\"");
    if (*version < kOldestApi)
        return base::make_error("Docker engine API " + version->text() + " is older than " + kOldestApi.text() +
                                ", the oldest this app supports");
    // An engine at 1.50 is spoken to as 1.47, one at 1.41 as 1.41.
    return std::min(*version, kNewestApi);
}

}  // namespace trawlex::sources::docker
