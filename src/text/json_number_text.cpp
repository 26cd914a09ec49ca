#include "text/json_number_text.hpp"

#include <cmath>
#include <cstdlib>
#include <vector>

#include <locale.h>

namespace trawlex::parser::json {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_number_char(char c) { return is_digit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

bool is_json_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_digits(std::string_view t, std::size_t i) {
    while (i < t.size() && is_digit(t[i])) ++i;
    return i;
}

// The whole token follows JSON's number grammar.
bool is_json_number(std::string_view t) {
    std::size_t i = 0;
    if (i < t.size() && t[i] == '-') ++i;
    if (i >= t.size() || !is_digit(t[i])) return false;
    i = t[i] == '0' ? i + 1 : skip_digits(t, i);
    if (i < t.size() && t[i] == '.') {
        const std::size_t start = ++i;
        i = skip_digits(t, i);
        if (i == start) return false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        const std::size_t start = i;
        i = skip_digits(t, i);
        if (i == start) return false;
    }
    return i == t.size();
}

// Read in the C locale whatever the app's is: a decimal comma must not cut the number short.
bool beyond_double(std::string_view token) {
    static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const std::string text(token);
    return std::isinf(::strtod_l(text.c_str(), nullptr, c_locale));
}

}  // namespace

bool quote_out_of_range_numbers(std::string_view text, std::string& out) {
    out.clear();
    // Open containers, to tell an array's values from an object's keys after a comma. A number
    // where a key belongs stays as it is, so a line that is no JSON does not become JSON.
    std::vector<char> open;
    char previous = 0;  // the last character outside strings that is no white space
    std::size_t copied = 0;
    bool changed = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\') ++i;
            }
            ++i;
            previous = '"';
            continue;
        }
        if (c == '-' || is_digit(c)) {
            std::size_t end = i;
            while (end < text.size() && is_number_char(text[end])) ++end;
            const std::string_view token = text.substr(i, end - i);
            const bool value_position =
                previous == ':' || previous == '[' || (previous == ',' && !open.empty() && open.back() == '[');
            if (value_position && is_json_number(token) && beyond_double(token)) {
                out.append(text.substr(copied, i - copied));
                out.push_back('"');
                out.append(token);
                out.push_back('"');
                copied = end;
                changed = true;
            }
            i = end;
            previous = '0';
            continue;
        }
        if (c == '{' || c == '[') {
            open.push_back(c);
        } else if ((c == '}' || c == ']') && !open.empty()) {
            open.pop_back();
        }
        if (!is_json_white_space(c)) previous = c;
        ++i;
    }
    if (!changed) return false;
    out.append(text.substr(copied));
    return true;
}

}  // namespace trawlex::parser::json
