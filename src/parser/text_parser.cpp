// Text lines read by a format's named-group patterns: the first pattern that matches wins.

#include "parser/line_parts.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <vector>

namespace trawlex::parser::text {

using formats::loader::CompiledPattern;
using formats::loader::LoadedFormat;

namespace {

// Groups this parse must ask for: fewer groups let RE2 take faster paths.
int groups_needed(const CompiledPattern& p, Detail detail) {
    switch (detail) {
        case Detail::time_level: return std::max(p.timestamp_group, p.level_group);
        case Detail::message: return std::max({p.timestamp_group, p.level_group, p.body_group});
        case Detail::full: return p.group_count;
    }
    return p.group_count;
}

// Fills groups[0, n) from the pattern's match; false when it does not match.
bool match(const CompiledPattern& p, Detail detail, const re2::StringPiece& text, std::vector<re2::StringPiece>& groups,
           int n) {
    if (auto matched = p.splits[static_cast<int>(detail)].match(text, groups.data(), n)) return *matched;
    return p.regex->Match(text, 0, text.size(), RE2::UNANCHORED, groups.data(), n);
}

}  // namespace

bool parse_text_parts(std::string_view line, const LoadedFormat& f, Detail detail, LineParts& out, FieldSink* sink,
                      std::optional<types::Timestamp> reference) {
    thread_local std::vector<re2::StringPiece> groups;
    const re2::StringPiece text(line.data(), line.size());
    for (const auto& p : f.patterns) {
        const int n = groups_needed(p, detail) + 1;
        if (static_cast<int>(groups.size()) < n) groups.resize(static_cast<std::size_t>(n));
        if (!match(p, detail, text, groups, n)) continue;

        const auto group = [&](int index) -> std::optional<std::string_view> {
            if (index <= 0 || index >= n || groups[static_cast<std::size_t>(index)].data() == nullptr) return std::nullopt;
            const auto& g = groups[static_cast<std::size_t>(index)];
            return std::string_view(g.data(), g.size());
        };
        if (auto ts = group(p.timestamp_group)) {
            out.timestamp_raw = *ts;
            out.timestamp = f.parse_timestamp(*ts, reference);
        }
        if (auto level = group(p.level_group)) out.level = f.map_level(*level);
        if (detail == Detail::time_level) return true;
        out.message = group(p.body_group).value_or(line);
        if (detail == Detail::full && sink != nullptr) {
            for (const auto& [name, index] : p.field_groups) {
                if (auto value = group(index)) sink->text_field(name, *value);
            }
        }
        return true;
    }
    return false;
}

}  // namespace trawlex::parser::text
