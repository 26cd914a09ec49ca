#pragma once
#include "base/json.hpp"
#include "base/result.hpp"

#include <cstdint>
#include <string_view>

namespace trawlex::types {

enum class LogLevel : std::uint8_t { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4, Fatal = 5, Unknown = 6 };

inline constexpr std::size_t kLevelCount = 7;

// "Trace" ... "Unknown": the JSON form.
std::string_view level_name(LogLevel level);
// "trace" ... "unknown": the canonical search text form.
std::string_view level_lower_name(LogLevel level);

// Exactly one of the seven names, case-sensitive.
base::Result<LogLevel> read_log_level(const base::Json& v);

}  // namespace trawlex::types
