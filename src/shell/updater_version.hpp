#pragma once
// Semantic versions (MAJOR.MINOR.PATCH, optional pre-release and build metadata) and their order.

#include "base/result.hpp"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trawlex::shell {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    // Dot-separated identifiers after "-"; empty for a release. Build metadata is dropped: it
    // takes no part in the order.
    std::vector<std::string> pre_release;
};

base::Result<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence: numbers first; a pre-release is lower than its release; pre-release identifiers
// compare numerically when both are numbers, numbers before words, and a shorter list first.
std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace trawlex::shell
