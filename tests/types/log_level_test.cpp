/*
 * Pins the text forms of LogLevel: its numeric order, its two spellings, and the JSON string that
 * is written and read back. The first test walks a table in enum order; the second shows which
 * inputs reading rejects and with what message.
 */
#include "types/log_level.hpp"
#include "types/records_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trawlex::types {
namespace {

TEST(LogLevel, NamesAndJsonForm) {
    struct Case {
        LogLevel level;
        std::string name, lower;
    };
    const std::vector<Case> cases = {
        {LogLevel::Trace, "Trace", "trace"}, {LogLevel::Debug, "Debug", "debug"},
        {LogLevel::Info, "Info", "info"},    {LogLevel::Warn, "Warn", "warn"},
        {LogLevel::Error, "Error", "error"}, {LogLevel::Fatal, "Fatal", "fatal"},
        {LogLevel::Unknown, "Unknown", "unknown"},
    };
    // The loop below uses the row index as the expected enum value, so the table must have one row
    // per level, from Trace at 0 to Unknown at 6.
    ASSERT_EQ(cases.size(), kLevelCount);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(static_cast<std::size_t>(c.level), i);
        EXPECT_EQ(level_name(c.level), c.name);
        EXPECT_EQ(level_lower_name(c.level), c.lower);
        EXPECT_EQ(to_json(c.level), "\"" + c.name + "\"");
        auto read = read_log_level(base::Json(c.name));
        ASSERT_TRUE(read.ok()) << read.error().message;
        EXPECT_EQ(*read, c.level);
    }
}

TEST(LogLevel, ReadingOtherTextNamesTheUnknownVariant) {
    const std::string expected = ", expected one of `Trace`, `Debug`, `Info`, `Warn`, `Error`, `Fatal`, `Unknown`";
    // Matching is exact, with no trimming or case folding. Even "unknown" is an error, not a
    // fallback to Unknown.
    for (std::string text : {"info", "INFO", "unknown", "Information", " Info", "Info ", "Warning", ""}) {
        auto read = read_log_level(base::Json(text));
        ASSERT_FALSE(read.ok()) << text;
        EXPECT_EQ(read.error().message, "unknown variant `" + text + "`" + expected);
    }
    for (const base::Json& v : {base::Json(2), base::Json(), base::Json(base::Json::Array{})}) {
        auto read = read_log_level(v);
        ASSERT_FALSE(read.ok());
        // rfind with position 0 tests for a prefix.
        EXPECT_EQ(read.error().message.rfind("invalid type: ", 0), 0u) << read.error().message;
    }
}

}  // namespace
}  // namespace trawlex::types
