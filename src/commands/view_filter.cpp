/*
 * Turns the page's level names and source id texts into the two sets of a view filter, where
 * duplicates collapse.
 */
#include "commands/view_filter.hpp"

#include "base/uuid.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace trawlex::commands::query_args {

namespace {

using ::trawlex::types::LogLevel;

// The match is exact and case-sensitive: "Warn" gives Warn, but "warn" and "WARN" give Unknown.
LogLevel level_of(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, LogLevel>, 6> kNames{{
        {"Trace", LogLevel::Trace},
        {"Debug", LogLevel::Debug},
        {"Info", LogLevel::Info},
        {"Warn", LogLevel::Warn},
        {"Error", LogLevel::Error},
        {"Fatal", LogLevel::Fatal},
    }};
    for (const auto& [name, level] : kNames) {
        if (text == name) return level;
    }
    return LogLevel::Unknown;
}

}  // namespace

ViewFilterSets parse_view_filter(std::vector<std::string> levels, std::vector<std::string> source_ids) {
    ViewFilterSets sets;
    // An unmatched name still adds a member, so {"bogus"} gives {Unknown}, not the empty set that
    // stands for every level.
    for (const auto& text : levels) sets.levels.insert(level_of(text));
    sets.source_ids.reserve(source_ids.size());
    for (const auto& text : source_ids) {
        // A dropped id adds nothing, so a list with no parsable id leaves the set empty, the same
        // as an empty list.
        if (auto id = base::Uuid::parse(text)) sets.source_ids.insert(id.value());
    }
    return sets;
}

}  // namespace trawlex::commands::query_args
