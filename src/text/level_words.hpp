#pragma once
#include "types/log_level.hpp"

#include <string_view>
#include <vector>

namespace trawlex::parser::json {

// The built-in level words ("warn", "ERR", "Information", ...): lower-cased with Unicode rules,
// nothing trimmed; anything else is Unknown.
types::LogLevel parse_level_string(std::string_view text);

// The built-in words, lower-case, that read as `level`.
std::vector<std::string_view> level_words_of(types::LogLevel level);

}  // namespace trawlex::parser::json
