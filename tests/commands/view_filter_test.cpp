/*
 * Checks how the level names and source ids of a view filter, given as text, become sets: a level
 * text that is not an exact name turns into Unknown, while an id text that does not parse is
 * dropped.
 */
#include "commands/view_filter.hpp"

#include <gtest/gtest.h>

namespace trawlex::commands::query_args {
namespace {

using types::LogLevel;

struct LevelCase {
    std::vector<std::string> texts;
    storage::LevelSet expected;
};

TEST(ParseViewFilter, LevelsAreExactNamesElseUnknown) {
    // Case and spaces count: "warn" is no level name, so the second case gives Info and Unknown.
    // Results are sets, so three bad texts still give a single Unknown.
    const LevelCase cases[] = {
        {{}, {}},
        {{"Info", "warn"}, {LogLevel::Info, LogLevel::Unknown}},
        {{"Unknown"}, {LogLevel::Unknown}},
        {{"Error", "Error"}, {LogLevel::Error}},
        {{"info"}, {LogLevel::Unknown}},
        {{" Info", "INFO", ""}, {LogLevel::Unknown}},
        {{"Trace", "Debug", "Info", "Warn", "Error", "Fatal"},
         {LogLevel::Trace, LogLevel::Debug, LogLevel::Info, LogLevel::Warn, LogLevel::Error, LogLevel::Fatal}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_view_filter(c.texts, {}).levels, c.expected) << ::testing::PrintToString(c.texts);
    }
}

TEST(ParseViewFilter, SourceIdsInEveryUuidFormOrDropped) {
    const auto id = base::Uuid::parse("67e55044-10b1-426f-9247-bb680e5fe0c8").value();
    struct Case {
        std::vector<std::string> texts;
        storage::SourceIdSet expected;
    };
    // The nil id is a valid id and is kept. A list holding only bad texts ends up as an empty set,
    // the same as an empty list. Spaces around an id are not trimmed, and two spellings of one id
    // merge into one element.
    const Case cases[] = {
        {{}, {}},
        {{"not-a-uuid", "web"}, {}},
        {{"00000000-0000-0000-0000-000000000000"}, {base::Uuid::nil()}},
        {{"67E55044-10B1-426F-9247-BB680E5FE0C8"}, {id}},
        {{"67e5504410b1426f9247bb680e5fe0c8"}, {id}},
        {{"{67e55044-10b1-426f-9247-bb680e5fe0c8}"}, {id}},
        {{"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8"}, {id}},
        {{" 67e55044-10b1-426f-9247-bb680e5fe0c8", "67e55044-10b1-426f-9247-bb680e5fe0c8 "}, {}},
        {{"67e55044-10b1-426f-9247-bb680e5fe0c8", "67E55044-10B1-426F-9247-BB680E5FE0C8", "junk"}, {id}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_view_filter({}, c.texts).source_ids, c.expected) << ::testing::PrintToString(c.texts);
    }
}

}  // namespace
}  // namespace trawlex::commands::query_args
