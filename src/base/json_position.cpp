/*
 * Finds byte offsets by scanning brackets, quotes and delimiters, without building a tree or
 * checking the grammar. The object and array walkers step from item to item with json_value_end,
 * which jumps over strings so that brackets inside them don't count. Running out of text yields
 * its size as the end, and the offsets found can be passed on as `consumed` to get a line and
 * column.
 */
#include "base/json_position.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace trawlex::base {

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view text, std::size_t at) {
    while (at < text.size() && is_json_space(text[at])) ++at;
    return at;
}

// `at` is on the opening quote; returns just past the closing one.
std::size_t string_end(std::string_view text, std::size_t at) {
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return text.size();
}

}  // namespace

std::size_t json_value_end(std::string_view text, std::size_t at) {
    at = skip_space(text, at);
    if (at >= text.size()) return text.size();
    const char c = text[at];
    if (c == '"') return string_end(text, at);
    if (c == '{' || c == '[') {
        // One depth serves both bracket kinds, because in valid JSON they close in matching order.
        int depth = 0;
        for (std::size_t i = at; i < text.size(); ++i) {
            const char d = text[i];
            if (d == '"') {
                // One back, since the loop's ++i then lands just past the closing quote.
                i = string_end(text, i) - 1;
            } else if (d == '{' || d == '[') {
                ++depth;
            } else if (d == '}' || d == ']') {
                if (--depth == 0) return i + 1;
            }
        }
        return text.size();
    }
    // A number or a literal: up to the next delimiter.
    std::size_t i = at;
    while (i < text.size() && !is_json_space(text[i]) && text[i] != ',' && text[i] != '}' && text[i] != ']' &&
           text[i] != ':') {
        ++i;
    }
    return i;
}

// For {"a": 1} from 0, the one member has key_end 4, value_start 6 and value_end 7. An empty
// object, or a value of another kind, gives an empty list.
std::vector<MemberSpan> json_object_members(std::string_view text, std::size_t at) {
    std::vector<MemberSpan> members;
    std::size_t i = skip_space(text, at);
    if (i >= text.size() || text[i] != '{') return members;
    i = skip_space(text, i + 1);
    while (i < text.size() && text[i] == '"') {
        MemberSpan m;
        m.key_end = string_end(text, i);
        i = skip_space(text, m.key_end);
        if (i < text.size() && text[i] == ':') ++i;
        m.value_start = skip_space(text, i);
        m.value_end = json_value_end(text, m.value_start);
        members.push_back(m);
        i = skip_space(text, m.value_end);
        if (i < text.size() && text[i] == ',') i = skip_space(text, i + 1);
    }
    return members;
}

std::vector<ElementSpan> json_array_elements(std::string_view text, std::size_t at) {
    std::vector<ElementSpan> elements;
    std::size_t i = skip_space(text, at);
    if (i >= text.size() || text[i] != '[') return elements;
    i = skip_space(text, i + 1);
    while (i < text.size() && text[i] != ']') {
        ElementSpan e{i, json_value_end(text, i)};
        elements.push_back(e);
        i = skip_space(text, e.end);
        // No comma means the array is over; stopping here also keeps a zero-length element from
        // being read again without end.
        if (i < text.size() && text[i] == ',') i = skip_space(text, i + 1);
        else break;
    }
    return elements;
}

std::string position_suffix(std::string_view text, std::size_t consumed) {
    const std::string_view before = text.substr(0, std::min(consumed, text.size()));
    const auto line = 1 + std::count(before.begin(), before.end(), '\n');
    const auto newline = before.rfind('\n');
    const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
    return fmt::format(" at line {} column {}", line, before.size() - line_start);
}

Error with_position(Error error, std::string_view text, std::size_t consumed) {
    error.message += position_suffix(text, consumed);
    return error;
}

}  // namespace trawlex::base
