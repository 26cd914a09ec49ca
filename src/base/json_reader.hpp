#pragma once
// Strict JSON reading into base::Json (RFC 8259; no comments, no trailing commas).

#include "base/json.hpp"
#include "base/result.hpp"

#include <string_view>

namespace trawlex::base {

inline constexpr int kDefaultJsonMaxDepth = 128;

// Reads one JSON document. Object members keep their order and repeated keys. An integer too
// large for 64 bits is read as a floating-point number. Nesting deeper than `max_depth` arrays
// and objects is an error.
Result<Json> parse_json(std::string_view text, int max_depth = kDefaultJsonMaxDepth);

}  // namespace trawlex::base
