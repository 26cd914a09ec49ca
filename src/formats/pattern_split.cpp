#include "formats/pattern_split.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace trawlex::formats::loader {

namespace {

using detail::class_end;
using detail::escape_end;
using detail::Item;
using detail::set_first_all;
using detail::top_level_items;

bool is_rest_group(std::string_view item) {
    if (!item.starts_with("(?P<") || !item.ends_with(">.*)")) return false;
    const std::string_view name = item.substr(4, item.size() - 8);
    return !name.empty() && name.find_first_of("<>()") == std::string_view::npos;
}

// Whether a pattern may test what comes before the position where it starts matching.
bool looks_behind(std::string_view p) {
    for (std::size_t i = 0; i < p.size();) {
        if (p[i] == '\\') {
            if (i + 1 < p.size() && (p[i + 1] == 'b' || p[i + 1] == 'B' || p[i + 1] == 'A')) return true;
            i = escape_end(p, i);
        } else if (p[i] == '[') {
            i = class_end(p, i);
        } else if (p[i] == '^') {
            return true;
        } else {
            ++i;
        }
    }
    return false;
}

// A capture group with no quantifier: its text is the item's whole match.
bool is_whole_group(std::string_view p, const Item& item) {
    if (item.first_group > item.last_group || p[item.begin] != '(' || p[item.end - 1] != ')') return false;
    return p.substr(item.begin, 2) != "(?" || p.substr(item.begin, 3) == "(?P";
}

// The text inside a capture group item ("(?P<name>" or "(" up to the final ")").
std::string_view group_body(std::string_view p, const Item& item) {
    std::string_view whole = p.substr(item.begin, item.end - item.begin);
    std::size_t open = 1;
    if (whole.starts_with("(?P<")) open = whole.find('>') + 1;
    return whole.substr(open, whole.size() - open - 1);
}

// The item as a simple regex, or nothing.
std::optional<SimpleRegex> simple_of(std::string_view p, const Item& item) {
    return SimpleRegex::parse(p.substr(item.begin, item.end - item.begin));
}

// Whether the item may match the empty text wherever it stands: "x*", "x?", "x{0,n}", or a
// group whose one item may.
bool can_be_empty(std::string_view p, const Item& item) {
    const std::string_view quantifier = p.substr(item.atom_end, item.end - item.atom_end);
    if (quantifier.starts_with('*') || quantifier.starts_with('?') || quantifier.starts_with("{0,") ||
        quantifier.starts_with("{0}")) {
        return true;
    }
    if (!is_whole_group(p, item)) return false;
    const std::string_view body = group_body(p, item);
    const auto inner = top_level_items(body);
    return inner && inner->size() == 1 && can_be_empty(body, inner->front());
}

// Runs of the items [1, cut) after a leading "^": an item that holds a needed group alone,
// everything else merged; flag items are handed to the runs after them. Empty when the prefix
// does not start with "^" or a run does not compile.
std::vector<SplitStep> head_steps(std::string_view p, const std::vector<Item>& items, std::size_t cut,
                                  std::span<const int> groups, int rest_group, const RE2::Options& options) {
    // Items are read by hand only where no flag group can change what they match.
    const bool plain = std::none_of(items.begin(), items.end(), [](const Item& i) { return i.flag_setting; });
    const auto text = [&](std::size_t from, std::size_t to) {
        return p.substr(items[from].begin, items[to - 1].end - items[from].begin);
    };
    if (cut < 2 || (text(0, 1) != "^" && text(0, 1) != "\\A")) return {};
    // Whether the item holds a needed group numbered `from` or above.
    const auto needs = [&](const Item& item, int from) {
        return std::any_of(groups.begin(), groups.end(), [&](int g) {
            return g != rest_group && g >= std::max(from, item.first_group) && g <= item.last_group;
        });
    };
    const int last_needed = *std::max_element(groups.begin(), groups.end());

    std::vector<SplitStep> steps;
    std::string flags;
    for (std::size_t k = 1; k < cut;) {
        const Item& item = items[k];
        if (item.flag_setting) {
            flags.append(text(k, k + 1));
            ++k;
            continue;
        }
        SplitStep step;
        std::size_t stop = k + 1;
        const bool needed = needs(item, item.first_group);
        const auto is_simple = [&](const Item& i) { return plain && simple_of(p, i).has_value(); };
        if (needed && is_whole_group(p, item) && !needs(item, item.first_group + 1)) {
            step.span_group = item.first_group;
        } else if (needed) {
            step.first_group = item.first_group;
            step.groups = std::min(item.last_group, last_needed) - item.first_group + 1;
        } else if (!is_simple(item)) {
            while (stop < cut && !items[stop].flag_setting && !needs(items[stop], items[stop].first_group) &&
                   !is_simple(items[stop])) {
                ++stop;
            }
        }
        if (step.groups == 0 && stop == k + 1 && plain) step.simple = simple_of(p, item);
        if (step.simple) {
            steps.push_back(std::move(step));
            k = stop;
            continue;
        }
        auto regex = std::make_unique<const RE2>(flags + "(?:" + std::string(text(k, stop)) + ")", options);
        if (!regex->ok()) return {};
        step.regex = std::move(regex);
        steps.push_back(std::move(step));
        k = stop;
    }
    return steps;
}

// The items [cut, end) less those that may match nothing, when the rest is a simple regex.
std::optional<SimpleRegex> suffix_simple_of(std::string_view p, const std::vector<Item>& items, std::size_t cut) {
    SimpleRegex sequence;
    for (std::size_t k = cut; k < items.size(); ++k) {
        if (items[k].flag_setting) return std::nullopt;
        if (can_be_empty(p, items[k])) continue;
        auto part = simple_of(p, items[k]);
        if (!part) return std::nullopt;
        sequence.parts.push_back(std::move(*part));
    }
    // Only whether a match exists counts, and nothing needs to follow the last part: the least
    // a final run may take is as good a proof as the most.
    if (!sequence.parts.empty()) {
        SimpleRegex& last = sequence.parts.back();
        if (last.kind == SimpleRegex::Kind::sequence && last.parts.size() == 1) {
            last = SimpleRegex(last.parts.front());  // a group around one part
        }
        if (last.kind == SimpleRegex::Kind::run && last.run.min > 0) last.run.max = last.run.min;
    }
    set_first_all(sequence);
    return sequence;
}

bool suffix_matches(const PatternSplit& split, const re2::StringPiece& text, std::size_t at) {
    if (split.suffix_simple) {
        std::size_t end = 0;
        bool rigid = false;
        if (split.suffix_simple->match(std::string_view(text.data(), text.size()), at, end, rigid) ==
            ByteRun::Fit::yes) {
            return true;
        }
    }
    if (split.suffix_set) return split.suffix_set->Match(re2::StringPiece(text.data() + at, text.size() - at), nullptr);
    if (!split.suffix) return true;
    return split.suffix->Match(text, at, text.size(), RE2::ANCHOR_START, nullptr, 0);
}

enum class StepsResult { matched, no_match, unknown };

// Runs the steps from the start of the text; `end` receives where the last one ended.
StepsResult match_steps(const std::vector<SplitStep>& steps, const re2::StringPiece& text, re2::StringPiece* groups,
                        int n, std::size_t& end) {
    std::size_t at = 0;
    for (std::size_t s = 0; s < steps.size(); ++s) {
        const SplitStep& step = steps[s];
        re2::StringPiece span;
        bool matched = false;
        if (step.simple) {
            std::size_t run_end = 0;
            bool rigid = false;
            const auto fit = step.simple->match(std::string_view(text.data(), text.size()), at, run_end, rigid);
            if (fit == ByteRun::Fit::unknown) return StepsResult::unknown;
            matched = fit == ByteRun::Fit::yes;
            if (matched) span = re2::StringPiece(text.data() + at, run_end - at);
            if (matched && step.span_group > 0 && step.span_group < n) groups[step.span_group] = span;
        } else if (step.groups == 0) {
            matched = step.regex->Match(text, at, text.size(), RE2::ANCHOR_START, &span, 1);
            if (matched && step.span_group > 0 && step.span_group < n) groups[step.span_group] = span;
        } else {
            if (step.first_group + step.groups > n) return StepsResult::unknown;
            // The run's group k is the pattern's group first_group - 1 + k; slot 0 takes its span
            // for the call and gets its own value back after.
            re2::StringPiece* base = groups + step.first_group - 1;
            const re2::StringPiece saved = *base;
            matched = step.regex->Match(text, at, text.size(), RE2::ANCHOR_START, base, step.groups + 1);
            span = *base;
            *base = saved;
        }
        // Nothing can match where the first run does not: the prefix is anchored at the start.
        if (!matched) return s == 0 ? StepsResult::no_match : StepsResult::unknown;
        at = static_cast<std::size_t>(span.data() - text.data()) + span.size();
    }
    end = at;
    return StepsResult::matched;
}

}  // namespace

std::optional<bool> PatternSplit::match(const re2::StringPiece& text, re2::StringPiece* groups, int n) const {
    if (!prefix) return std::nullopt;
    for (int k = 1; k < n; ++k) groups[k] = re2::StringPiece();
    std::size_t end = 0;
    const StepsResult steps_result =
        steps.empty() ? StepsResult::unknown : match_steps(steps, text, groups, n, end);
    if (steps_result == StepsResult::no_match) return false;
    if (steps_result == StepsResult::unknown) {
        const int head = std::min(n, prefix->NumberOfCapturingGroups() + 1);
        // The whole pattern cannot match where its head does not.
        if (!prefix->Match(text, 0, text.size(), RE2::UNANCHORED, groups, head)) return false;
        for (int k = head; k < n; ++k) groups[k] = re2::StringPiece();
        end = static_cast<std::size_t>(groups[0].data() + groups[0].size() - text.data());
    }
    if (!suffix_matches(*this, text, end)) return std::nullopt;
    if (rest_group > 0 && rest_group < n) {
        re2::StringPiece rest(text.data() + end, text.size() - end);
        const auto line_feed = rest.find('\n');
        if (line_feed != re2::StringPiece::npos) rest = rest.substr(0, line_feed);
        groups[rest_group] = rest;
    }
    return true;
}

PatternSplit split_pattern(std::string_view p, std::span<const int> groups, const RE2::Options& options) {
    PatternSplit split;
    if (groups.empty()) return split;
    auto items = top_level_items(p);
    if (!items || items->empty()) return split;

    const int last_needed = *std::max_element(groups.begin(), groups.end());
    std::size_t cut = 0;  // items [0, cut) form the prefix
    for (std::size_t k = 0; k < items->size(); ++k) {
        if ((*items)[k].first_group <= last_needed && last_needed <= (*items)[k].last_group) cut = k + 1;
    }
    if (cut == 0) return split;

    // A needed final "(?P<name>.*)" comes from the rest of the line instead, while "." stops at
    // line feeds and "*" is greedy: no top-level flag group may set "s" or "U".
    bool plain_dot_star = true;
    for (const Item& item : *items) {
        if (!item.flag_setting) continue;
        const std::string_view flags = p.substr(item.begin + 2, item.end - item.begin - 3);
        plain_dot_star = plain_dot_star && flags.find_first_of("sU") == std::string_view::npos;
    }
    const Item& final_item = items->back();
    if (cut == items->size() && plain_dot_star &&
        is_rest_group(p.substr(final_item.begin, final_item.end - final_item.begin)) &&
        final_item.first_group == final_item.last_group) {
        split.rest_group = final_item.first_group;
        cut = items->size() - 1;
        const int before = cut == 0 ? 0 : (*items)[cut - 1].last_group;
        for (int g : groups) {
            if (g != split.rest_group && g > before) return PatternSplit{};
        }
        if (cut == 0) return PatternSplit{};
    }
    if (cut == items->size()) return PatternSplit{};

    const std::size_t cut_at = (*items)[cut - 1].end;
    auto prefix = std::make_unique<const RE2>(std::string(p.substr(0, cut_at)), options);
    if (!prefix->ok()) return PatternSplit{};
    split.prefix = std::move(prefix);
    split.steps = head_steps(p, *items, cut, groups, split.rest_group, options);
    if (split.rest_group == 0) {
        std::string flags;
        for (std::size_t k = 0; k < cut; ++k) {
            if ((*items)[k].flag_setting) flags.append(p.substr((*items)[k].begin, (*items)[k].end - (*items)[k].begin));
        }
        const std::string suffix_pattern = flags + "(?:" + std::string(p.substr(cut_at)) + ")";
        auto suffix = std::make_unique<const RE2>(suffix_pattern, options);
        if (!suffix->ok()) return PatternSplit{};
        split.suffix = std::move(suffix);
        const bool plain =
            std::none_of(items->begin(), items->end(), [](const Item& i) { return i.flag_setting; });
        if (plain) split.suffix_simple = suffix_simple_of(p, *items, cut);
        if (!looks_behind(p.substr(cut_at))) {
            auto set = std::make_unique<RE2::Set>(options, RE2::ANCHOR_START);
            if (set->Add(suffix_pattern, nullptr) == 0 && set->Compile()) split.suffix_set = std::move(set);
        }
    }
    return split;
}

}  // namespace trawlex::formats::loader
