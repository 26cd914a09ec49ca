/*
 * Reads times and levels as one format defines them, and prepares pattern text for RE2. The
 * readers are tried in a fixed order, which settles text that several could read. Level results
 * are kept in the format's memo, while times are parsed afresh on each call.
 */
#include "formats/loaded_format.hpp"

#include "base/unicode.hpp"
#include "text/level_words.hpp"

namespace trawlex::formats::loader {

std::optional<types::Timestamp> LoadedFormat::parse_timestamp(std::string_view text,
                                                              std::optional<types::Timestamp> reference) const {
    const std::string_view trimmed = base::trim_white_space(text);
    if (auto ts = parser::parse_rfc3339(trimmed)) return ts;
    if (auto ts = layout_trie.parse(trimmed, reference)) return ts;
    // Comes last so that a layout made of digits can claim the text before it counts as an epoch
    // number.
    return parser::parse_epoch_number(trimmed);
}

std::optional<parser::TimestampPrefix> LoadedFormat::parse_leading_timestamp(
    std::string_view line, std::optional<types::Timestamp> reference) const {
    auto rfc3339 = parser::parse_rfc3339_prefix(line);
    auto layout = layout_trie.parse_prefix(line, reference);
    // With readings of 19 and 23 characters the longer layout wins; at 19 each, RFC 3339 does.
    if (rfc3339 && (!layout || rfc3339->length >= layout->length)) return rfc3339;
    return layout;
}

types::LogLevel LoadedFormat::map_level(std::string_view value) const {
    // Runs only when the memo has no answer. Remembered levels are not recomputed, so
    // level_patterns must not change once values have been mapped.
    return level_memo.get(value, [this](std::string_view v) {
        for (const auto& [level, regex] : level_patterns) {
            // A match anywhere in the value is enough, so a broad pattern placed early takes
            // values from later ones.
            if (RE2::PartialMatch(v, *regex)) return level;
        }
        return parser::json::parse_level_string(v);
    });
}

RE2::Options regex_options() {
    RE2::Options options;
    options.set_log_errors(false);
    return options;
}

std::string rewrite_named_groups(std::string_view pattern) {
    std::string out;
    out.reserve(pattern.size() + 4);
    bool in_class = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // Copying the pair whole keeps an escaped bracket or parenthesis from opening or closing
        // anything, inside a class too.
        if (c == '\\' && i + 1 < pattern.size()) {
            out.push_back(c);
            out.push_back(pattern[++i]);
            continue;
        }
        if (in_class) {
            if (c == ']') in_class = false;
            out.push_back(c);
            continue;
        }
        if (c == '[') {
            in_class = true;
            out.push_back(c);
            // A "]" right after "[" or "[^" is a member of the class, not its end.
            if (i + 1 < pattern.size() && pattern[i + 1] == '^') out.push_back(pattern[++i]);
            if (i + 1 < pattern.size() && pattern[i + 1] == ']') out.push_back(pattern[++i]);
            continue;
        }
        // `(?<ts>x)` becomes `(?P<ts>x)`, while `(?<=x)` and `(?<!x)` are copied as they stand.
        if (c == '(' && pattern.substr(i, 3) == "(?<" && i + 3 < pattern.size() && pattern[i + 3] != '=' &&
            pattern[i + 3] != '!') {
            out.append("(?P<");
            i += 2;
            continue;
        }
        out.push_back(c);
    }
    return out;
}

}  // namespace trawlex::formats::loader
