#pragma once
#include "types/log_level.hpp"

#include <string_view>

namespace trawlex::parser::json {

// The built-in level words ("warn", "ERR", "Information", ...): lower-cased with Unicode rules,
// nothing trimmed; anything else is Unknown.
types::LogLevel parse_level_string(std::string_view text);

}  // namespace trawlex::parser::json
