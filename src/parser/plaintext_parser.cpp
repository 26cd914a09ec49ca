// Plain text: an optional leading timestamp, the rest is the message.

#include "parser/leading_timestamp.hpp"
#include "parser/line_parts.hpp"
#include "text/timestamp_layout.hpp"

#include <array>

namespace trawlex::parser {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool digits(std::string_view s, std::size_t& i, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k, ++i) {
        if (i >= s.size() || !is_digit(s[i])) return false;
    }
    return true;
}

// The end of an optional UTC offset at i: "Z", or [+-]dd[:]dd; i itself when there is none.
std::size_t offset_end(std::string_view s, std::size_t i) {
    if (i < s.size() && s[i] == 'Z') return i + 1;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        std::size_t j = i + 1;
        if (!digits(s, j, 2)) return i;
        if (j < s.size() && s[j] == ':') {
            std::size_t k = j + 1;
            if (digits(s, k, 2)) return k;
        }
        std::size_t k = j;
        if (digits(s, k, 2)) return k;
    }
    return i;
}

const std::array<TimestampLayout, 10>& plaintext_layouts() {
    static const std::array<TimestampLayout, 10> layouts = {
        *TimestampLayout::compile("%Y-%m-%d %H:%M:%S%.f%z"), *TimestampLayout::compile("%Y-%m-%dT%H:%M:%S%.f%z"),
        *TimestampLayout::compile("%Y-%m-%d %H:%M:%S%.f"),   *TimestampLayout::compile("%Y-%m-%dT%H:%M:%S%.f"),
        *TimestampLayout::compile("%Y/%m/%d %H:%M:%S%.f"),   *TimestampLayout::compile("%Y/%m/%dT%H:%M:%S%.f"),
        *TimestampLayout::compile("%Y-%m-%d %H:%M:%S"),      *TimestampLayout::compile("%Y-%m-%dT%H:%M:%S"),
        *TimestampLayout::compile("%Y/%m/%d %H:%M:%S"),      *TimestampLayout::compile("%Y/%m/%dT%H:%M:%S"),
    };
    return layouts;
}

const TimestampLayoutTrie& plaintext_layout_trie() {
    static const TimestampLayoutTrie trie(plaintext_layouts());
    return trie;
}

}  // namespace

std::optional<LeadingTimestamp> match_leading_timestamp(std::string_view s) {
    std::size_t i = 0;
    if (!digits(s, i, 4)) return std::nullopt;
    if (i >= s.size() || (s[i] != '-' && s[i] != '/')) return std::nullopt;
    ++i;
    if (!digits(s, i, 2)) return std::nullopt;
    if (i >= s.size() || (s[i] != '-' && s[i] != '/')) return std::nullopt;
    ++i;
    if (!digits(s, i, 2)) return std::nullopt;
    if (i >= s.size() || (s[i] != 'T' && s[i] != ' ')) return std::nullopt;
    ++i;
    if (!digits(s, i, 2) || i >= s.size() || s[i++] != ':' || !digits(s, i, 2) || i >= s.size() || s[i++] != ':' ||
        !digits(s, i, 2)) {
        return std::nullopt;
    }
    if (i + 1 < s.size() && (s[i] == '.' || s[i] == ',') && is_digit(s[i + 1])) {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i;
    }
    // The offset is optional: without it the white space must follow directly. A comma or a
    // colon may stand between the time and that white space ("04:30:01, Info CBS ..."); it is
    // part of neither the time nor the message.
    const auto ends_time = [&](std::size_t at) {
        if (at < s.size() && (s[at] == ',' || s[at] == ':')) ++at;
        return at < s.size() && is_space(s[at]);
    };
    std::size_t end = offset_end(s, i);
    if (!ends_time(end)) {
        end = i;
        if (!ends_time(end)) return std::nullopt;
    }
    std::size_t body = end;
    if (s[body] == ',' || s[body] == ':') ++body;
    while (body < s.size() && is_space(s[body])) ++body;
    // "." never matches a line feed, so the body cannot hold one.
    if (s.find('\n', body) != std::string_view::npos) return std::nullopt;
    return LeadingTimestamp{s.substr(0, end), s.substr(body)};
}

std::optional<types::Timestamp> parse_plaintext_timestamp(std::string_view text) {
    if (auto ts = parse_rfc3339(text)) return ts;
    return plaintext_layout_trie().parse(text);
}

bool parse_plaintext_parts(std::string_view line, LineParts& out) {
    if (auto lead = match_leading_timestamp(line)) {
        if (auto ts = parse_plaintext_timestamp(lead->timestamp)) {
            out.timestamp = ts;
            out.timestamp_raw = lead->timestamp;
            out.message = lead->body;
            return true;
        }
    }
    out.message = line;
    return true;
}

}  // namespace trawlex::parser
