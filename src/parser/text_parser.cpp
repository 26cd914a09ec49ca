// Text lines read by a format's named-group patterns: the first pattern that matches wins. A line
// that none matches but that begins with one of the format's times is still an entry.

#include "parser/line_parts.hpp"

#include "base/unicode.hpp"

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

inline bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The level of a word standing right after the time ("ERROR" in "<time> ERROR x"); Unknown when
// the next word is no level word of the format.
types::LogLevel level_after_time(std::string_view rest, const LoadedFormat& f) {
    std::size_t n = 0;
    while (n < rest.size() && is_ascii_letter(rest[n])) ++n;
    if (n == 0 || (n < rest.size() && !is_ascii_space(rest[n]))) return types::LogLevel::Unknown;
    return f.map_level(rest.substr(0, n));
}

// A line that begins with a time of the format: the time, then the rest of the line as the
// message, with no fields.
bool parse_timestamp_led(std::string_view line, const LoadedFormat& f, Detail detail, LineParts& out,
                         std::optional<types::Timestamp> reference) {
    const auto time = f.parse_leading_timestamp(line, reference);
    if (!time) return false;
    out.timestamp_raw = line.substr(0, time->length);
    out.timestamp = time->instant;
    const std::string_view rest = base::trim_white_space_start(line.substr(time->length));
    out.level = level_after_time(rest, f);
    if (detail != Detail::time_level) out.message = rest;
    return true;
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
    return parse_timestamp_led(line, f, detail, out, reference);
}

}  // namespace trawlex::parser::text
