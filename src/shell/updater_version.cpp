/*
 * Parses version text strictly and orders the results. The parser strips build metadata, then the
 * pre-release list, and reads what is left as three numbers. The comparison relies on the parser
 * having refused leading zeros and empty identifiers, so a `SemanticVersion` filled in by hand
 * must keep those rules.
 */
#include "shell/updater_version.hpp"

#include <fmt/format.h>

#include <charconv>
#include <optional>

namespace trawlex::shell {
namespace {

bool is_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool is_identifier(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!ok) return false;
    }
    return true;
}

// A numeric part without leading zeros, as semantic versioning requires.
std::optional<std::uint64_t> read_number(std::string_view s) {
    // `0` passes but `01` does not.
    if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    // A value above the 64-bit range sets `ec`, so an oversized number is refused instead of
    // wrapping round.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Empty parts are kept, so `1..2` gives three parts and an empty text gives one; the callers then
// refuse them. The parts are views into the caller's text.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    while (true) {
        auto at = s.find(sep);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos) break;
        s.remove_prefix(at + 1);
    }
    return parts;
}

// Works on the digits as text: `11` beats `2` by its length, and `12` beats `11` by character
// order.
std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
    bool a_num = is_digits(a);
    bool b_num = is_digits(b);
    if (a_num && b_num) {
        // Leading zeros are refused when parsing, so a longer number is the larger one.
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    if (a_num) return std::strong_ordering::less;
    if (b_num) return std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

}  // namespace

base::Result<SemanticVersion> parse_semantic_version(std::string_view text) {
    auto invalid = [&] { return base::make_error(fmt::format("invalid version `{}`", text)); };
    std::string_view rest = text;
    // Metadata goes first because it may contain a dash: `1.0.0+a-b` has no pre-release.
    if (auto plus = rest.find('+'); plus != std::string_view::npos) {
        for (auto part : split(rest.substr(plus + 1), '.')) {
            if (!is_identifier(part)) return invalid();
        }
        rest = rest.substr(0, plus);
    }
    SemanticVersion version;
    // Splits at the first dash only, so `1.0.0-rc-1` has the single identifier `rc-1`. A dash with
    // nothing after it gives one empty part and is refused.
    if (auto dash = rest.find('-'); dash != std::string_view::npos) {
        for (auto part : split(rest.substr(dash + 1), '.')) {
            // The leading-zero rule applies only to all-digit identifiers: `rc.01` is refused,
            // `rc.01a` is accepted.
            if (!is_identifier(part) || (is_digits(part) && !read_number(part))) return invalid();
            version.pre_release.emplace_back(part);
        }
        rest = rest.substr(0, dash);
    }
    auto core = split(rest, '.');
    if (core.size() != 3) return invalid();
    auto major = read_number(core[0]);
    auto minor = read_number(core[1]);
    auto patch = read_number(core[2]);
    if (!major || !minor || !patch) return invalid();
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // Exactly one side is a pre-release here, so 1.0.0 ranks above 1.0.0-rc.1.
    if (a.pre_release.empty() != b.pre_release.empty()) {
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (auto c = compare_identifiers(a.pre_release[i], b.pre_release[i]); c != 0) return c;
    }
    // The shared identifiers are equal, so `alpha` comes before `alpha.1`; two releases compare 0
    // with 0 and are equal.
    return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace trawlex::shell
