#include "formats/pattern_split.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

namespace trawlex::formats::loader {

namespace {

// One top-level item of a pattern: an atom with its quantifier.
struct Item {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t atom_end = 0;  // where its quantifier starts
    int first_group = 0;  // capture groups opened inside, [first_group, last_group]
    int last_group = -1;
    bool flag_setting = false;  // "(?i)": changes flags for the rest of the pattern
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The end of a quantifier at i ("*", "+", "?", "{n}", "{n,}", "{n,m}", each maybe lazy).
std::size_t quantifier_end(std::string_view p, std::size_t i) {
    if (i >= p.size()) return i;
    std::size_t j = i;
    if (p[j] == '*' || p[j] == '+' || p[j] == '?') {
        ++j;
    } else if (p[j] == '{') {
        std::size_t k = j + 1;
        const std::size_t digits_start = k;
        while (k < p.size() && is_digit(p[k])) ++k;
        if (k == digits_start) return i;
        if (k < p.size() && p[k] == ',') {
            ++k;
            while (k < p.size() && is_digit(p[k])) ++k;
        }
        if (k >= p.size() || p[k] != '}') return i;
        j = k + 1;
    } else {
        return i;
    }
    if (j < p.size() && p[j] == '?') ++j;
    return j;
}

// The end of an escape starting at the backslash at i.
std::size_t escape_end(std::string_view p, std::size_t i) {
    if (i + 1 >= p.size()) return p.size();
    const char c = p[i + 1];
    if (c == 'Q') {
        const std::size_t e = p.find("\\E", i + 2);
        return e == std::string_view::npos ? p.size() : e + 2;
    }
    if ((c == 'x' || c == 'p' || c == 'P') && i + 2 < p.size() && p[i + 2] == '{') {
        const std::size_t e = p.find('}', i + 3);
        return e == std::string_view::npos ? p.size() : e + 1;
    }
    if (c == 'x') return std::min(p.size(), i + 4);
    if (c == 'p' || c == 'P') return std::min(p.size(), i + 3);
    return i + 2;
}

// The end of a character class starting at the "[" at i.
std::size_t class_end(std::string_view p, std::size_t i) {
    std::size_t j = i + 1;
    if (j < p.size() && p[j] == '^') ++j;
    if (j < p.size() && p[j] == ']') ++j;
    while (j < p.size() && p[j] != ']') {
        if (p[j] == '\\') {
            j = escape_end(p, j);
        } else if (p[j] == '[' && j + 1 < p.size() && p[j + 1] == ':') {
            const std::size_t e = p.find(":]", j + 2);
            j = e == std::string_view::npos ? p.size() : e + 2;
        } else {
            ++j;
        }
    }
    return std::min(p.size(), j + 1);
}

// Splits a pattern into its top-level items; nothing when it has a top-level alternation or
// cannot be scanned.
std::optional<std::vector<Item>> top_level_items(std::string_view p) {
    std::vector<Item> items;
    int group = 0;
    std::size_t i = 0;
    while (i < p.size()) {
        Item item;
        item.begin = i;
        item.first_group = group + 1;
        const char c = p[i];
        if (c == '|') return std::nullopt;
        if (c == ')') return std::nullopt;
        if (c == '\\') {
            i = escape_end(p, i);
        } else if (c == '[') {
            i = class_end(p, i);
        } else if (c == '(') {
            // Walk to the matching ")", counting capture groups.
            if (p.substr(i, 2) == "(?" && i + 2 < p.size() && p[i + 2] != 'P') {
                std::size_t k = i + 2;
                while (k < p.size() && (std::isalpha(static_cast<unsigned char>(p[k])) || p[k] == '-')) ++k;
                if (k < p.size() && p[k] == ')') item.flag_setting = true;
            }
            int depth = 0;
            std::size_t j = i;
            while (j < p.size()) {
                const char d = p[j];
                if (d == '\\') {
                    j = escape_end(p, j);
                    continue;
                }
                if (d == '[') {
                    j = class_end(p, j);
                    continue;
                }
                if (d == '(') {
                    ++depth;
                    if (p.substr(j, 2) != "(?" || p.substr(j, 3) == "(?P") ++group;
                } else if (d == ')') {
                    if (--depth == 0) break;
                }
                ++j;
            }
            if (j >= p.size()) return std::nullopt;
            i = j + 1;
        } else {
            ++i;
        }
        item.atom_end = i;
        i = quantifier_end(p, i);
        item.end = i;
        item.last_group = group;
        items.push_back(item);
    }
    return items;
}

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

void set_first_all(SimpleRegex& node);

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

std::optional<ByteRun> ByteRun::parse(std::string_view item) {
    if (item.empty()) return std::nullopt;
    ByteRun run;
    const auto add_range = [&run](char from, char to) {
        for (int c = from; c <= to; ++c) run.in[static_cast<std::size_t>(c)] = true;
    };
    const auto is_alnum = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    const auto is_ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
    // A Perl class letter ("s", "d", "w") or "t": adds its bytes.
    const auto add_class_escape = [&](char e) {
        switch (e) {
            case 's':
                for (char w : {'\t', '\n', '\f', '\r', ' '}) run.in[static_cast<unsigned char>(w)] = true;
                return true;
            case 'd': add_range('0', '9'); return true;
            case 'w':
                add_range('0', '9');
                add_range('a', 'z');
                add_range('A', 'Z');
                run.in['_'] = true;
                return true;
            case 't': run.in['\t'] = true; return true;
            default: return false;
        }
    };
    // The complement among ASCII; a byte from 0x80 may begin a character of it.
    const auto negate = [&run] {
        for (std::size_t b = 0; b < 0x80; ++b) run.in[b] = !run.in[b];
        run.ascii_only = false;
    };

    std::size_t atom = 1;
    const char c = item[0];
    if (c == '\\') {
        if (item.size() < 2) return std::nullopt;
        atom = 2;
        const char e = item[1];
        if (e == 'S' || e == 'D' || e == 'W') {
            add_class_escape(static_cast<char>(e + ('a' - 'A')));
            negate();
        } else if (!add_class_escape(e)) {
            // Escaped punctuation stands for itself; other escapes are left to RE2.
            if (!is_ascii(e) || is_alnum(e)) return std::nullopt;
            run.in[static_cast<unsigned char>(e)] = true;
        }
    } else if (c == '[') {
        std::size_t j = 1;
        const bool negated = j < item.size() && item[j] == '^';
        if (negated) ++j;
        if (j < item.size() && item[j] == ']') return std::nullopt;  // a leading "]": left to RE2
        while (j < item.size() && item[j] != ']') {
            char low = item[j];
            if (!is_ascii(low) || low == '[') return std::nullopt;
            if (low == '\\') {
                if (j + 1 >= item.size()) return std::nullopt;
                const char e = item[j + 1];
                j += 2;
                if (add_class_escape(e)) continue;
                if (!is_ascii(e) || is_alnum(e)) return std::nullopt;
                low = e;
            } else {
                ++j;
            }
            if (j + 1 < item.size() && item[j] == '-' && item[j + 1] != ']') {
                const char high = item[j + 1];
                if (!is_ascii(high) || high == '\\' || high == '[' || high < low) return std::nullopt;
                add_range(low, high);
                j += 2;
            } else {
                run.in[static_cast<unsigned char>(low)] = true;
            }
        }
        if (j >= item.size()) return std::nullopt;
        atom = j + 1;
        if (negated) negate();
    } else if (is_ascii(c) && std::string_view(".[]()|*+?{}^$").find(c) == std::string_view::npos) {
        run.in[static_cast<unsigned char>(c)] = true;
    } else {
        return std::nullopt;
    }

    const std::string_view q = item.substr(atom);
    if (q.empty()) {
        run.min = run.max = 1;
    } else if (q == "+") {
        run.min = 1, run.max = -1;
    } else if (q == "*") {
        run.min = 0, run.max = -1;
    } else if (q == "?") {
        run.min = 0, run.max = 1;
    } else if (q.size() >= 3 && q.front() == '{' && q.back() == '}') {
        const std::string_view bounds = q.substr(1, q.size() - 2);
        const auto comma = bounds.find(',');
        const auto number = [](std::string_view digits, int& out) {
            if (digits.empty() || digits.size() > 4) return false;
            out = 0;
            for (char d : digits) {
                if (d < '0' || d > '9') return false;
                out = out * 10 + (d - '0');
            }
            return true;
        };
        if (!number(bounds.substr(0, comma), run.min)) return std::nullopt;
        if (comma == std::string_view::npos) {
            run.max = run.min;
        } else if (comma + 1 == bounds.size()) {
            run.max = -1;
        } else if (!number(bounds.substr(comma + 1), run.max) || run.max < run.min) {
            return std::nullopt;
        }
    } else {
        return std::nullopt;  // lazy or unknown
    }
    return run;
}

ByteRun::Fit ByteRun::match(std::string_view text, std::size_t at, std::size_t& end) const {
    const std::size_t limit = max < 0 ? text.size() : std::min(text.size(), at + static_cast<std::size_t>(max));
    std::size_t i = at;
    while (i < limit && in[static_cast<unsigned char>(text[i])]) ++i;
    if (i < limit && !ascii_only && static_cast<unsigned char>(text[i]) >= 0x80) return Fit::unknown;
    if (i - at < static_cast<std::size_t>(min)) return Fit::no;
    end = i;
    return Fit::yes;
}

namespace {

// The alternatives of a pattern text at its top level; nothing when it cannot be scanned.
std::optional<std::vector<std::string_view>> top_level_alternatives(std::string_view p) {
    std::vector<std::string_view> out;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < p.size();) {
        const char c = p[i];
        if (c == '\\') {
            i = escape_end(p, i);
            continue;
        }
        if (c == '[') {
            i = class_end(p, i);
            continue;
        }
        if (c == '(') ++depth;
        if (c == ')' && --depth < 0) return std::nullopt;
        if (c == '|' && depth == 0) {
            out.push_back(p.substr(start, i - start));
            start = i + 1;
        }
        ++i;
    }
    if (depth != 0) return std::nullopt;
    out.push_back(p.substr(start));
    return out;
}

std::optional<SimpleRegex> simple_sequence(std::string_view p) {
    auto items = top_level_items(p);
    if (!items) return std::nullopt;
    SimpleRegex sequence;
    for (const Item& item : *items) {
        if (item.flag_setting) return std::nullopt;
        if (p[item.begin] != '(') {
            auto run = ByteRun::parse(p.substr(item.begin, item.end - item.begin));
            if (!run) return std::nullopt;
            // Single bytes in a row become one literal, compared at once.
            if (run->min == 1 && run->max == 1 && run->ascii_only && std::count(run->in.begin(), run->in.end(), true) == 1) {
                char byte = 0;
                while (!run->in[static_cast<unsigned char>(byte)]) ++byte;
                if (sequence.parts.empty() || sequence.parts.back().kind != SimpleRegex::Kind::literal) {
                    SimpleRegex leaf;
                    leaf.kind = SimpleRegex::Kind::literal;
                    sequence.parts.push_back(std::move(leaf));
                }
                sequence.parts.back().literal.push_back(byte);
                continue;
            }
            SimpleRegex leaf;
            leaf.kind = SimpleRegex::Kind::run;
            leaf.run = *run;
            sequence.parts.push_back(std::move(leaf));
            continue;
        }
        const std::string_view atom = p.substr(item.begin, item.atom_end - item.begin);
        const std::string_view quantifier = p.substr(item.atom_end, item.end - item.atom_end);
        std::size_t open = 1;
        if (atom.starts_with("(?:")) open = 3;
        else if (atom.starts_with("(?P<")) open = atom.find('>') + 1;
        else if (atom.starts_with("(?")) return std::nullopt;
        auto inner = SimpleRegex::parse(atom.substr(open, atom.size() - open - 1));
        if (!inner) return std::nullopt;
        if (quantifier.empty()) {
            sequence.parts.push_back(std::move(*inner));
        } else if (quantifier == "?") {
            SimpleRegex optional;
            optional.kind = SimpleRegex::Kind::optional;
            optional.parts.push_back(std::move(*inner));
            sequence.parts.push_back(std::move(optional));
        } else {
            return std::nullopt;
        }
    }
    return sequence;
}

// Fills `first` and `nullable` from the node's parts (which have theirs).
void set_first(SimpleRegex& node) {
    node.first.fill(false);
    switch (node.kind) {
        case SimpleRegex::Kind::run:
            node.first = node.run.in;
            if (!node.run.ascii_only) {
                for (std::size_t b = 0x80; b < 0x100; ++b) node.first[b] = true;
            }
            node.nullable = node.run.min == 0;
            return;
        case SimpleRegex::Kind::literal:
            if (!node.literal.empty()) node.first[static_cast<unsigned char>(node.literal.front())] = true;
            node.nullable = node.literal.empty();
            return;
        case SimpleRegex::Kind::sequence:
            node.nullable = true;
            for (const SimpleRegex& part : node.parts) {
                if (!node.nullable) break;
                for (std::size_t b = 0; b < 0x100; ++b) node.first[b] = node.first[b] || part.first[b];
                node.nullable = part.nullable;
            }
            return;
        case SimpleRegex::Kind::alternation:
            node.nullable = false;
            for (const SimpleRegex& part : node.parts) {
                for (std::size_t b = 0; b < 0x100; ++b) node.first[b] = node.first[b] || part.first[b];
                node.nullable = node.nullable || part.nullable;
            }
            return;
        case SimpleRegex::Kind::optional:
            node.first = node.parts.front().first;
            node.nullable = true;
            return;
    }
}

void set_first_all(SimpleRegex& node) {
    for (SimpleRegex& part : node.parts) set_first_all(part);
    set_first(node);
}

}  // namespace

std::optional<SimpleRegex> SimpleRegex::parse(std::string_view pattern) {
    const auto alternatives = top_level_alternatives(pattern);
    if (!alternatives) return std::nullopt;
    std::optional<SimpleRegex> out;
    if (alternatives->size() == 1) {
        out = simple_sequence(pattern);
    } else {
        out.emplace();
        out->kind = Kind::alternation;
        for (std::string_view alternative : *alternatives) {
            auto part = simple_sequence(alternative);
            if (!part) return std::nullopt;
            out->parts.push_back(std::move(*part));
        }
    }
    if (out) set_first_all(*out);
    return out;
}

namespace {

bool literal_at(std::string_view text, std::size_t at, const std::string& literal) {
    if (text.size() - at < literal.size()) return false;
    for (std::size_t k = 0; k < literal.size(); ++k) {
        if (text[at + k] != literal[k]) return false;
    }
    return true;
}

}  // namespace

ByteRun::Fit SimpleRegex::match(std::string_view text, std::size_t at, std::size_t& end, bool& rigid) const {
    using Fit = ByteRun::Fit;
    // Nothing that must take a byte can match without one it may begin with.
    if (!nullable && (at >= text.size() || !first[static_cast<unsigned char>(text[at])])) return Fit::no;
    switch (kind) {
        case Kind::run: {
            const Fit fit = run.match(text, at, end);
            // Any count from min up to the one found would match too.
            rigid = fit == Fit::yes && end - at == static_cast<std::size_t>(run.min);
            return fit;
        }
        case Kind::literal:
            if (literal_at(text, at, literal)) {
                end = at + literal.size();
                rigid = true;
                return Fit::yes;
            }
            return Fit::no;
        case Kind::sequence: {
            // Leftmost-first priority goes part by part; a part that cannot match ends the
            // sequence only when no earlier part had another match to offer.
            std::size_t pos = at;
            bool all_rigid = true;
            for (const SimpleRegex& part : parts) {
                std::size_t part_end = 0;
                bool part_rigid = false;
                Fit fit;
                if (part.kind == Kind::literal) {
                    // Inline: most parts are literals.
                    fit = literal_at(text, pos, part.literal) ? Fit::yes : Fit::no;
                    part_end = pos + part.literal.size();
                    part_rigid = true;
                } else if (part.kind == Kind::run) {
                    fit = part.run.match(text, pos, part_end);
                    part_rigid = fit == Fit::yes && part_end - pos == static_cast<std::size_t>(part.run.min);
                } else {
                    fit = part.match(text, pos, part_end, part_rigid);
                }
                if (fit == Fit::unknown) return Fit::unknown;
                if (fit == Fit::no) return all_rigid ? Fit::no : Fit::unknown;
                pos = part_end;
                all_rigid = all_rigid && part_rigid;
            }
            end = pos;
            rigid = all_rigid;
            return Fit::yes;
        }
        case Kind::alternation:
            for (std::size_t k = 0; k < parts.size(); ++k) {
                bool part_rigid = false;
                const Fit fit = parts[k].match(text, at, end, part_rigid);
                if (fit == Fit::no) continue;
                // A later alternative might match too, unless this is the last.
                rigid = fit == Fit::yes && part_rigid && k + 1 == parts.size();
                return fit;
            }
            return Fit::no;
        case Kind::optional: {
            bool part_rigid = false;
            const Fit fit = parts.front().match(text, at, end, part_rigid);
            if (fit == Fit::unknown) return Fit::unknown;
            if (fit == Fit::no) end = at;
            rigid = fit == Fit::no;  // a match could also be left out
            return Fit::yes;
        }
    }
    return Fit::unknown;
}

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
