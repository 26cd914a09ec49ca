#pragma once
#include <cstddef>
#include <string_view>

namespace trawlex::parser::detector {

// The number of "=" signs directly after a letter or digit (in the Unicode sense) or "_".
std::size_t count_kv_pairs(std::string_view line);

}  // namespace trawlex::parser::detector
