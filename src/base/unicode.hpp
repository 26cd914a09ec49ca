#pragma once
// Unicode character properties and text helpers: white space (the White_Space property),
// letters and digits, lower-casing and case folding.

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

// Whether the two texts are equal once their ASCII capitals are lowered (names of headers and
// fields, which are ASCII).
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// Full Unicode lower-casing (no locale); ASCII text takes a fast path.
std::string to_lower(std::string_view s);

// Unicode simple case folding, one code point for one (the folding of `(?i)` expressions): "Ä"
// and "ä" give "ä", "Σ" and "ς" give "σ", the Kelvin sign gives "k"; "ß" stays "ß" (not "ss") and
// the dotted capital I stays itself. Appends to `out`; bytes that are not UTF-8 become U+FFFD.
void append_simple_fold(std::string& out, std::string_view s);
std::string simple_fold(std::string_view s);

}  // namespace trawlex::base
