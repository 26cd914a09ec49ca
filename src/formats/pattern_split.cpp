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

}  // namespace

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
    if (split.rest_group == 0) {
        std::string flags;
        for (std::size_t k = 0; k < cut; ++k) {
            if ((*items)[k].flag_setting) flags.append(p.substr((*items)[k].begin, (*items)[k].end - (*items)[k].begin));
        }
        auto suffix = std::make_unique<const RE2>(flags + "(?:" + std::string(p.substr(cut_at)) + ")", options);
        if (!suffix->ok()) return PatternSplit{};
        split.suffix = std::move(suffix);
    }
    return split;
}

}  // namespace trawlex::formats::loader
