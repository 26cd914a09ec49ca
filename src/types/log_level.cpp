/*
 * Converts levels to and from text through two tables indexed by the enum's numeric value, so both
 * must keep the order of the enumerators.
 */
#include "types/log_level.hpp"

#include "base/json_record.hpp"

#include <array>

namespace trawlex::types {

namespace {
constexpr std::array<std::string_view, kLevelCount> kNames = {"Trace", "Debug", "Info", "Warn", "Error", "Fatal", "Unknown"};
constexpr std::array<std::string_view, kLevelCount> kLowerNames = {"trace", "debug", "info", "warn", "error", "fatal", "unknown"};
}  // namespace

// The modulo keeps an out-of-range value inside the table: 8 gives index 1, "Debug".
std::string_view level_name(LogLevel level) { return kNames[static_cast<std::size_t>(level) % kLevelCount]; }

std::string_view level_lower_name(LogLevel level) { return kLowerNames[static_cast<std::size_t>(level) % kLevelCount]; }

base::Result<LogLevel> read_log_level(const base::Json& v) {
    if (!v.is_string()) return base::invalid_type(v, "string or map");
    for (std::size_t i = 0; i < kLevelCount; ++i) {
        // The index of the matching name is the level's value.
        if (kNames[i] == v.as_string()) return static_cast<LogLevel>(i);
    }
    return base::unknown_variant(v.as_string(), kNames);
}

}  // namespace trawlex::types
