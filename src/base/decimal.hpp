#pragma once
// Unsigned decimal numbers as the command line gives them.

#include <cstdint>
#include <optional>
#include <string_view>

namespace trawlex::base {

// An optional "+" then ASCII digits only, fitting in 64 bits; anything else (empty, a sign of
// minus, white space, an exponent, a value too large) has no number.
std::optional<std::uint64_t> read_unsigned_decimal(std::string_view text);

}  // namespace trawlex::base
