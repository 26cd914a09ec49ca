#pragma once
// Faster group extraction for line patterns. Finding a pattern's groups costs time in
// proportion to the text the submatch engine walks; log patterns usually end in a greedy body
// group that spans most of the line. A pattern P·S (a cut between top-level items) is matched
// as: P with groups over the short head of the line, then S without groups (DFA only), anchored
// where P's match ended. Under leftmost-first semantics P's first match is the one the whole
// pattern takes whenever S matches right after it, so the groups are exactly those of the full
// pattern; when S does not match there, the caller falls back to the full pattern.

#include "formats/simple_regex.hpp"

#include <re2/re2.h>
#include <re2/set.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trawlex::formats::loader {

// One run of the prefix's top-level items, matched where the previous run ended.
struct SplitStep {
    std::unique_ptr<const RE2> regex;
    std::optional<SimpleRegex> simple;  // set: the step is read by hand and needs no regex
    int span_group = 0;   // a needed group that is the run's whole match, or 0
    int first_group = 0;  // otherwise: the pattern's number of the run's group 1,
    int groups = 0;       // and how many of the run's groups to read (0: none)
};

struct PatternSplit {
    std::unique_ptr<const RE2> prefix;  // null: no useful split; use the full pattern
    std::unique_ptr<const RE2> suffix;  // null: nothing follows the prefix that needs checking
    // The suffix as an anchored set: it can stop at the first byte that proves a match, where
    // the RE2 form must find the match's end. Null when the suffix looks behind its start ("^",
    // "\A", "\b", "\B"), which a set cannot see.
    std::unique_ptr<const RE2::Set> suffix_set;
    // The suffix without its items that may match nothing, when the rest is a simple regex: a
    // match of it proves the suffix matches (else the set decides).
    std::optional<SimpleRegex> suffix_simple;
    // For a prefix that starts with "^": its items in runs, each read by hand where it is a
    // simple regex, else by the DFA unless it holds a needed group that is not a whole item.
    // Leftmost-first priority goes item by item, so when every run matches after the one
    // before, the runs' first matches are the prefix's. Empty: the prefix is matched in one go.
    std::vector<SplitStep> steps;
    // A final top-level "(?P<name>.*)" group: its text is the rest of the line (up to a line
    // feed), so it need not be matched at all. 0 when there is none.
    int rest_group = 0;

    // Matches the pattern through the split, filling groups[1, n) (groups not needed may be left
    // empty). Nothing when only the full pattern can tell.
    std::optional<bool> match(const re2::StringPiece& text, re2::StringPiece* groups, int n) const;
};

// A split whose prefix holds every group in `groups` (capture group numbers); an empty split
// when the pattern has no safe cut that leaves something out.
PatternSplit split_pattern(std::string_view pattern, std::span<const int> groups, const RE2::Options& options);

}  // namespace trawlex::formats::loader
