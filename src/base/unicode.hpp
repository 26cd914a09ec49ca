#pragma once
// Unicode character properties and text helpers: white space (the White_Space property),
// letters and digits, lower-casing.

#include <string>
#include <string_view>

namespace trawlex::base {

// True for every code point with the Unicode White_Space property.
bool is_white_space(char32_t cp);

// Alphabetic or numeric (general category Nd, Nl or No).
bool is_alphanumeric(char32_t cp);

std::string_view trim_white_space(std::string_view s);
std::string_view trim_white_space_start(std::string_view s);
std::string_view trim_white_space_end(std::string_view s);

// Full Unicode lower-casing (no locale); ASCII text takes a fast path.
std::string to_lower(std::string_view s);

}  // namespace trawlex::base
