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
    const auto& split = p.splits[static_cast<int>(detail)];
    if (split.prefix) {
        const int head = std::min(n, split.prefix->NumberOfCapturingGroups() + 1);
        // The whole pattern cannot match where its head does not.
        if (!split.prefix->Match(text, 0, text.size(), RE2::UNANCHORED, groups.data(), head)) return false;
        const std::size_t end = static_cast<std::size_t>(groups[0].data() + groups[0].size() - text.data());
        if (!split.suffix || split.suffix->Match(text, end, text.size(), RE2::ANCHOR_START, nullptr, 0)) {
            for (int k = head; k < n; ++k) groups[static_cast<std::size_t>(k)] = re2::StringPiece();
            if (split.rest_group > 0 && split.rest_group < n) {
                re2::StringPiece rest(text.data() + end, text.size() - end);
                const auto line_feed = rest.find('\n');
                if (line_feed != re2::StringPiece::npos) rest = rest.substr(0, line_feed);
                groups[static_cast<std::size_t>(split.rest_group)] = rest;
            }
            return true;
        }
    }
    return p.regex->Match(text, 0, text.size(), RE2::UNANCHORED, groups.data(), n);
}

}  // namespace

bool parse_text_parts(std::string_view line, const LoadedFormat& f, Detail detail, LineParts& out, FieldSink* sink) {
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
            out.timestamp = f.parse_timestamp(*ts);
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
