// Whether a line begins an entry of a format, and how many key=value pairs a line holds.

#include "text/detector.hpp"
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

// A line is logfmt when two or more of its tokens are pairs and pairs make at least half of them.
TEST(LineMatchesFormat, Logfmt) {
    const std::pair<const char*, bool> cases[] = {
        {"a=1 b=2", true},
        {"key=1", false},
        {"", false},
        {"   ", false},
        {"just some words", false},
        {"a=1=2", false},  // one pair whose value holds "="
        {"x = 1 y = 2", false},
        {"=1 =2", false},          // no key
        {"a-=1 b-=2", false},      // a key ends in a letter, a digit or "_"
        {"\xc3\xa9=1 \xc3\xbc=2", true},  // é, ü
        {"  a=1    b=2  ", true},
        // Bare words: up to as many as there are pairs.
        {"level=debug msg=tick GC forced", true},
        {"level=debug msg=tick GC forced now", false},
        {"2026-12-17T10:00:00Z heroku[router]: at=info method=GET path=\"/\" status=200", true},
        // A quoted value is one token, spaces and "=" inside it included.
        {R"(level=info msg="one two three four five")", true},
        {R"(msg="a=1 b=2 c=3")", false},
        {R"(level=info msg="unterminated one two three)", true},
        {R"(k="a b"c=1)", true},
        // Text whose message carries pairs.
        {"2026-12-17 10:00:00.123 INFO [main] c.e.Foo - request handled user=1 took=3ms", false},
        {"2026-01-01T00:00:00Z ERROR request failed user=bob status=500", false},
        {"Commandline: apt-get -o APT::Install-Recommends=false -o APT::Install-Suggests=false install -y foo", false},
        {"2026-12-17 10:00:00.123 UTC [1234] LOG:  statement: SELECT 1 WHERE a=1 AND b=2", false},
        // Tabs separate tokens as spaces do, as in the logfmt reader.
        {"a=1\tb=2", true},
        {"a=1\tword\tword\tword", false},
    };
    const auto& builtin_logfmt = *builtin("logfmt");
    const auto user_logfmt = format_from_json(R"({"mine": {"file-type": "logfmt", "multiline": true}})");
    for (const auto& [line, expected] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(line_matches_format(line, builtin_logfmt), expected);
        EXPECT_EQ(line_matches_format(line, *user_logfmt), expected);
    }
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
