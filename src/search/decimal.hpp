#pragma once
// Exact comparison of numbers written in JSON number syntax, whatever their size or precision.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trawlex::search::matcher {

// A number as 0.digits x 10^exponent with a sign; zero has no digits.
struct Decimal {
    bool negative = false;
    std::string digits;  // no leading or trailing zeros
    std::int64_t exponent = 0;
};

// The number, when the whole text is one in JSON syntax ("-12.5e3"; not "+1", "01" or " 1").
std::optional<Decimal> read_decimal(std::string_view text);

// Negative, zero or positive as a is below, equal to or above b.
int compare(const Decimal& a, const Decimal& b);

}  // namespace trawlex::search::matcher
