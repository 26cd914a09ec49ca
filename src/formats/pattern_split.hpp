#pragma once
// Faster group extraction for line patterns. Finding a pattern's groups costs time in
// proportion to the text the submatch engine walks; log patterns usually end in a greedy body
// group that spans most of the line. A pattern P·S (a cut between top-level items) is matched
// as: P with groups over the short head of the line, then S without groups (DFA only), anchored
// where P's match ended. Under leftmost-first semantics P's first match is the one the whole
// pattern takes whenever S matches right after it, so the groups are exactly those of the full
// pattern; when S does not match there, the caller falls back to the full pattern.

#include <re2/re2.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace trawlex::formats::loader {

struct PatternSplit {
    std::unique_ptr<const RE2> prefix;  // null: no useful split; use the full pattern
    std::unique_ptr<const RE2> suffix;  // null: nothing follows the prefix that needs checking
    // A final top-level "(?P<name>.*)" group: its text is the rest of the line (up to a line
    // feed), so it need not be matched at all. 0 when there is none.
    int rest_group = 0;
};

// A split whose prefix holds every group in `groups` (capture group numbers); an empty split
// when the pattern has no safe cut that leaves something out.
PatternSplit split_pattern(std::string_view pattern, std::span<const int> groups, const RE2::Options& options);

}  // namespace trawlex::formats::loader
