#pragma once
// Byte positions inside a text already known to hold valid JSON, so that messages about a
// record's shape, tag and fields can name where reading stopped (" at line 1 column 14").

#include "base/result.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace trawlex::base {

struct MemberSpan {
    std::size_t key_end = 0;      // just past the key's closing quote
    std::size_t value_start = 0;  // the value's first byte
    std::size_t value_end = 0;    // just past the value
};

struct ElementSpan {
    std::size_t start = 0;
    std::size_t end = 0;
};

// Just past the value that starts at `at` (white space before it skipped).
std::size_t json_value_end(std::string_view text, std::size_t at);
// The members of the object or the elements of the array whose bracket is at or after `at`.
std::vector<MemberSpan> json_object_members(std::string_view text, std::size_t at);
std::vector<ElementSpan> json_array_elements(std::string_view text, std::size_t at);

// " at line {} column {}" for `consumed` bytes read.
std::string position_suffix(std::string_view text, std::size_t consumed);
// `error` with that suffix.
Error with_position(Error error, std::string_view text, std::size_t consumed);

}  // namespace trawlex::base
