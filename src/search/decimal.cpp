#include "search/decimal.hpp"

#include <algorithm>

namespace trawlex::search::matcher {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Exponents past this are kept at it: no number written in a log line gets near it, and the
// order of any two such values is still decided by their digits' exponent.
constexpr std::int64_t kExponentLimit = std::int64_t{1} << 50;

}  // namespace

std::optional<Decimal> read_decimal(std::string_view s) {
    std::size_t i = 0;
    Decimal d;
    if (i < s.size() && s[i] == '-') {
        d.negative = true;
        ++i;
    }
    const std::size_t int_begin = i;
    if (i >= s.size() || !is_digit(s[i])) return std::nullopt;
    if (s[i] == '0') {
        ++i;
    } else {
        while (i < s.size() && is_digit(s[i])) ++i;
    }
    const std::string_view int_part = s.substr(int_begin, i - int_begin);
    std::string_view frac_part;
    if (i < s.size() && s[i] == '.') {
        const std::size_t frac_begin = ++i;
        while (i < s.size() && is_digit(s[i])) ++i;
        if (i == frac_begin) return std::nullopt;
        frac_part = s.substr(frac_begin, i - frac_begin);
    }
    std::int64_t exp = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool exp_negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
        const std::size_t exp_begin = i;
        while (i < s.size() && is_digit(s[i])) {
            exp = std::min(exp * 10 + (s[i] - '0'), kExponentLimit);
            ++i;
        }
        if (i == exp_begin) return std::nullopt;
        if (exp_negative) exp = -exp;
    }
    if (i != s.size()) return std::nullopt;

    // Place the point before the first significant digit.
    std::string digits;
    digits.reserve(int_part.size() + frac_part.size());
    digits.append(int_part);
    digits.append(frac_part);
    const std::size_t lead = std::min(digits.find_first_not_of('0'), digits.size());
    std::int64_t point = static_cast<std::int64_t>(int_part.size()) - static_cast<std::int64_t>(lead);
    digits.erase(0, lead);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    if (digits.empty()) return Decimal{};  // zero, "-0" included
    d.digits = std::move(digits);
    d.exponent = point + exp;
    return d;
}

int compare(const Decimal& a, const Decimal& b) {
    const bool a_zero = a.digits.empty(), b_zero = b.digits.empty();
    if (a_zero && b_zero) return 0;
    // The sign of each, zero counting as its own.
    const int sa = a_zero ? 0 : (a.negative ? -1 : 1);
    const int sb = b_zero ? 0 : (b.negative ? -1 : 1);
    if (sa != sb) return sa < sb ? -1 : 1;
    int magnitude = 0;
    if (a.exponent != b.exponent) {
        magnitude = a.exponent < b.exponent ? -1 : 1;
    } else {
        const int c = a.digits.compare(b.digits);
        magnitude = c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return sa < 0 ? -magnitude : magnitude;
}

}  // namespace trawlex::search::matcher
