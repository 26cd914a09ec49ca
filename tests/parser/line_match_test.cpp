// Whether a line begins an entry of a format, and how many key=value pairs a line holds.

#include "parser/detector.hpp"
#include "parser_test_util.hpp"

#include <gtest/gtest.h>

namespace trawlex {
namespace {

using parser::line_matches_format;
using testing::builtin;
using testing::format_from_json;

TEST(LineMatchesFormat, Json) {
    const auto& f = *builtin("json_generic");
    EXPECT_TRUE(line_matches_format(R"(   {"a":1})", f));
    EXPECT_TRUE(line_matches_format("{", f));
    EXPECT_TRUE(line_matches_format("\t{not even json", f));
    EXPECT_TRUE(line_matches_format("\xc2\xa0\xe3\x80\x80{}", f));  // Unicode white space
    EXPECT_FALSE(line_matches_format("", f));
    EXPECT_FALSE(line_matches_format("   ", f));
    EXPECT_FALSE(line_matches_format("[1]", f));
    EXPECT_FALSE(line_matches_format("x {}", f));
    EXPECT_FALSE(line_matches_format("    at com.example.Main(Main.java:1)", f));
}

TEST(LineMatchesFormat, Logfmt) {
    const auto& f = *builtin("logfmt");
    EXPECT_FALSE(line_matches_format("key=1", f));
    EXPECT_TRUE(line_matches_format("a=1 b=2", f));
    EXPECT_TRUE(line_matches_format("a=1=2", f));
    EXPECT_FALSE(line_matches_format("x = 1 y = 2", f));
    EXPECT_FALSE(line_matches_format("", f));
}

TEST(LineMatchesFormat, TextPatterns) {
    const auto& nginx = *builtin("nginx_error_log");
    EXPECT_TRUE(line_matches_format("2024/03/15 10:22:30 [notice] 1233#1233: signal process started", nginx));
    EXPECT_FALSE(line_matches_format("  continuation of the entry above", nginx));

    // Unanchored: a pattern matches anywhere.
    const auto anywhere = format_from_json(R"({"t": {"regex": {"p": {"pattern": "ERROR"}}}})");
    EXPECT_TRUE(line_matches_format("something ERROR happened", *anywhere));
    EXPECT_FALSE(line_matches_format("something error happened", *anywhere));

    const auto none = format_from_json(R"({"t": {"file-type": "text"}})");
    for (const char* line : {"", "x", "2024-03-01 12:00:00 x", "{}"}) EXPECT_FALSE(line_matches_format(line, *none));

    // A text line that begins with one of the format's times starts an entry, as the parser reads it.
    const auto& java = *builtin("java_log");
    EXPECT_TRUE(line_matches_format("2024-03-15 10:22:35 [worker-1] started", java));
    EXPECT_TRUE(line_matches_format("2024-03-15T10:22:35Z started", java));
    EXPECT_FALSE(line_matches_format("\tat com.example.Main.main(Main.java:7)", java));
    EXPECT_FALSE(line_matches_format("2024-03-15 10:22:351 x", java));
    EXPECT_TRUE(line_matches_format("Mar 15 10:22:31 combo syslogd 1.4.1: restart.", *builtin("syslog")));

    // The plain-text fallback's own pattern matches every line.
    const auto& plain = *formats::registry::get().fallback;
    EXPECT_TRUE(line_matches_format("anything", plain));
    EXPECT_TRUE(line_matches_format("", plain));
}

TEST(CountKvPairs, CountsSignsAfterAWordCharacter) {
    const std::pair<const char*, std::size_t> cases[] = {
        {"a=1 b=2", 2},
        {"x = 1", 0},
        {"a==b", 1},
        {"\xc3\xa9=1", 1},              // é
        {"\xe6\x97\xa5\xe6\x9c\xac=1", 1},  // CJK letters
        {"\xd9\xa1=1", 1},              // an Arabic-Indic digit
        {"_=1", 1},
        {"a_=1", 1},
        {"9=1", 1},
        {"=1", 0},
        {"", 0},
        {"a-=1", 0},
        {"$=1", 0},
        {"a=1=2", 2},
        {"key=", 1},
        {"\xe2\x82\xac=1", 0},  // a currency sign is no letter
        {"msg=\"a=b c=d\"", 3},
    };
    for (const auto& [line, count] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(parser::detector::count_kv_pairs(line), count);
    }
}

}  // namespace
}  // namespace trawlex
