// JSON lines: one object per line, with the well-known members taken out.

#include "base/json_reader.hpp"
#include "base/json_writer.hpp"
#include "parser/canonical.hpp"
#include "parser_test_util.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace trawlex {
namespace {

using ::testing::UnorderedElementsAreArray;
using testing::builtin;
using testing::format_from_json;
using testing::iso;
using testing::NowWindow;
using testing::parse;
using types::LogLevel;

// A JSON format with the default field names and no level patterns.
testing::FormatPtr plain_json() { return format_from_json(R"({"j": {"file-type": "json"}})"); }

// The members of a JSON object text, as the fields of an entry hold them.
types::FieldMap members(std::string_view object_text) {
    // Throws on bad expected text, so a typo in an expectation fails the test instead of turning
    // into an empty map that an entry without fields would match.
    auto parsed = base::parse_json(object_text);
    if (!parsed || !parsed->is_object()) throw std::logic_error("bad expected object");
    return parsed->as_object();
}

// Rejection shows as an empty optional, not as an entry with an unknown level. The cases run from
// JSON that is valid but no object, through cut-off or trailing text, to broken members. Those
// with 1e400 pin that accepting numbers past a double's range does not loosen the grammar: such a
// number may not be a key, begin with a zero as in 01e400, or be followed by a stray comma or
// letter.
TEST(JsonLine, LinesThatAreNoObjectGiveNoEntry) {
    const char* cases[] = {
        "[1,2]", "not json", "", "   ", "\"text\"", "42", "null", "true", "{", R"({"a":1)", R"({"a":1}x)",
        "{} {}", "{'a':1}", R"({"a":})", R"({"a" 1})", R"({a:1})", R"({"a":1,})",
        // A number too large for a double is read as its text only where a value may stand.
        R"({1e400:1})", R"({"a":1,1e400:2})", R"({"a":1e400,})", R"({"a":1e400x})", R"({"a":1e400 "b"})",
        R"({"a":1e4.00})", R"({"a":01e400})", "[1e400]", "1e400",
    };
    for (const char* line : cases) {
        // The prefix keeps the trace readable for the empty and blank cases, which would otherwise
        // print as nothing.
        SCOPED_TRACE(std::string("line: ") + line);
        EXPECT_FALSE(parse(line, *builtin("json_generic")).has_value());
    }
}

// An object without members is still a valid line, so each part of the entry has to come from its
// fallback: the clock for the time, Unknown for the level, the line itself for the message.
TEST(JsonLine, EmptyObject) {
    // Made before the parse, so the clock time that the parser falls back on cannot lie before the
    // window.
    const NowWindow now;
    const auto e = parse("{}", *builtin("json_generic"));
    ASSERT_TRUE(e.has_value());
    EXPECT_TRUE(now.contains(e->timestamp));
    EXPECT_FALSE(e->timestamp_raw.has_value());
    EXPECT_EQ(e->level, LogLevel::Unknown);
    EXPECT_EQ(e->message, "{}");  // no body field: the line's own text
    EXPECT_TRUE(e->fields.empty());
    EXPECT_EQ(e->raw, "{}");
    EXPECT_EQ(e->format, "json_generic");
}

// White space on either side, a trailing carriage return included, does not stop the object from
// being read, yet it is not dropped from the entry: raw has to equal the whole line as passed in.
TEST(JsonLine, WhiteSpaceAroundTheObject) {
    for (const char* line : {"  \t{\"msg\":\"x\"}", "{\"msg\":\"x\"}\r", " {\"msg\":\"x\"} \r", "\n{\"msg\":\"x\"}"}) {
        // PrintToString escapes tabs, line feeds and carriage returns, so a failing case can be
        // told from its neighbours in the output.
        SCOPED_TRACE(::testing::PrintToString(std::string(line)));
        const auto e = parse(line, *builtin("json_generic"));
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->message, "x");
        EXPECT_EQ(e->raw, line);
    }
}

// The numbers sit on both sides of each boundary: up to 15 is Trace, 16 to 25 Debug, 26 to 35
// Info, 36 to 45 Warn, 46 to 55 Error, and from 56 on Fatal. The last case is the largest unsigned
// 64-bit value, which must still compare as large and not wrap to a negative number.
TEST(JsonLine, NumericLevels) {
    const std::pair<const char*, LogLevel> cases[] = {
        {"0", LogLevel::Trace},   {"15", LogLevel::Trace}, {"16", LogLevel::Debug}, {"25", LogLevel::Debug},
        {"26", LogLevel::Info},   {"30", LogLevel::Info},  {"35", LogLevel::Info},  {"36", LogLevel::Warn},
        {"45", LogLevel::Warn},   {"46", LogLevel::Error}, {"55", LogLevel::Error}, {"56", LogLevel::Fatal},
        {"60", LogLevel::Fatal},  {"18446744073709551615", LogLevel::Fatal},
    };
    for (const auto& [number, level] : cases) {
        // The number goes in without quotes. Quoted, it would be a string level, and the string
        // "30" reads as Unknown.
        const std::string line = std::string(R"({"level":)") + number + "}";
        SCOPED_TRACE(line);
        const auto e = parse(line, *builtin("json_generic"));
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->level, level);
    }
}

// Only an integer written as such, not negative and within 64 bits, counts as a numeric level.
// 30.0 and 3e1 equal 30 but are written as floats, so the search moves on to the next name. The
// order of names shows in the case with 1e400: severity is asked before lvl, and its string
// "notice" ends the search, so the "error" under lvl is not reached.
TEST(JsonLine, LevelValuesThatAreNoPlainIntegerGoOnToTheNextName) {
    const std::pair<const char*, LogLevel> cases[] = {
        {R"({"level":-1})", LogLevel::Unknown},
        {R"({"level":2.5})", LogLevel::Unknown},
        {R"({"level":-1,"severity":"error"})", LogLevel::Error},
        {R"({"level":2.5,"lvl":40})", LogLevel::Warn},
        {R"({"level":30.0,"lvl":"debug"})", LogLevel::Debug},
        {R"({"level":3e1,"lvl":"debug"})", LogLevel::Debug},
        {R"({"level":-0,"lvl":"debug"})", LogLevel::Debug},
        {R"({"level":true,"lvl":"debug"})", LogLevel::Debug},
        {R"({"level":null,"lvl":"debug"})", LogLevel::Debug},
        {R"({"level":{"n":30},"lvl":"debug"})", LogLevel::Debug},
        {R"({"level":[30],"lvl":"debug"})", LogLevel::Debug},
        {R"({"level":18446744073709551616,"lvl":"debug"})", LogLevel::Debug},
        {R"({"level":1e400,"lvl":"debug"})", LogLevel::Debug},
        {R"({"level":1e400,"severity":"notice","lvl":"error"})", LogLevel::Unknown},
        // A string stops the search, whatever it reads as.
        {R"({"level":"notice","severity":"error"})", LogLevel::Unknown},
        {R"({"level":"","severity":"error"})", LogLevel::Unknown},
        {R"({"level":"30","severity":"error"})", LogLevel::Unknown},
        // Field names are case-sensitive.
        {R"({"Level":"error"})", LogLevel::Unknown},
        {R"({"loglevel":"warn"})", LogLevel::Warn},
    };
    for (const auto& [line, level] : cases) {
        SCOPED_TRACE(line);
        const auto e = parse(line, *builtin("json_generic"));
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->level, level);
    }
}

// A string level is tried against the format's patterns first and read as a level word only when
// none matches. "W123" is Warn through ^W, while "ERR" misses ^E$ and becomes Error as a word. "x"
// fails both ways and stays Unknown.
TEST(JsonLine, StringLevelsThroughPatternsThenLevelWords) {
    // "notice" matches two of these expressions, ^notice$ and the unanchored tice. The result is
    // Info because info is one of the six level names, although its key is written last.
    const auto patterns = format_from_json(R"({"p": {"file-type": "json",
        "level": {"warning": "^W", "error": "^E$", "notice": "^notice$", "info": "tice"}}})");
    const std::pair<const char*, LogLevel> with_patterns[] = {
        {"E", LogLevel::Error},       {"W123", LogLevel::Warn},   {"info", LogLevel::Info},
        {"ERR", LogLevel::Error},     {"x", LogLevel::Unknown},   {"Warning", LogLevel::Warn},
        // The six level names come before any other key, whatever the file order.
        {"notice", LogLevel::Info},
    };
    for (const auto& [value, level] : with_patterns) {
        const std::string line = std::string(R"({"level":")") + value + "\"}";
        SCOPED_TRACE(line);
        const auto e = parse(line, *patterns);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->level, level);
    }

    // Without patterns only the level words remain. "notice" is not one of them, and " info" shows
    // that a string level is not trimmed before the lookup.
    const auto words = plain_json();
    const std::pair<const char*, LogLevel> with_words[] = {
        {"Warn", LogLevel::Warn},   {"Information", LogLevel::Info}, {"CRIT", LogLevel::Fatal},
        {"dbg", LogLevel::Debug},   {"verbose", LogLevel::Trace},    {"notice", LogLevel::Unknown},
        {" info", LogLevel::Unknown},
    };
    for (const auto& [value, level] : with_words) {
        const std::string line = std::string(R"({"level":")") + value + "\"}";
        SCOPED_TRACE(line);
        const auto e = parse(line, *words);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->level, level);
    }
}

TEST(JsonLine, LevelPatternPriorityFollowsTheLevelNames) {
    // The same expression for two levels: the more severe one is tried first.
    const auto f = format_from_json(R"({"p": {"file-type": "json", "level": {"info": "x", "error": "x"}}})");
    // "x" is no level word, so the level can come only from a pattern. The file names info first,
    // so going by file order would give Info here.
    const auto e = parse(R"({"level":"x"})", *f);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->level, LogLevel::Error);
}

// Covers how a time value is read, which name supplies it, and what is left when none does. Whole
// numbers up to 1000000000000 are seconds, which puts that one in the year 33658; one more and the
// number is milliseconds, in 2001. Fractions are cut to milliseconds, so .6014807 becomes .601,
// and they count forward from the lower second for negative values: -1.5 is 23:59:58.500 on the
// day before the epoch.
TEST(JsonLine, Timestamps) {
    struct Case {
        const char* line;
        std::optional<std::string> instant;  // nothing: the current time
        // The value's text as the line has it: the digits of a number, or a string with its
        // surrounding spaces, even though those spaces are ignored when the time is read.
        std::optional<std::string> raw;
    };
    const Case cases[] = {
        {R"({"ts":1700000000})", "2023-11-14T22:13:20Z", "1700000000"},
        {R"({"ts":1700000000123})", "2023-11-14T22:13:20.123Z", "1700000000123"},
        {R"({"ts":1000000000000})", "+33658-09-27T01:46:40Z", "1000000000000"},
        {R"({"ts":1000000000001})", "2001-09-09T01:46:40.001Z", "1000000000001"},
        {R"({"ts":1700000000.9})", "2023-11-14T22:13:20.900Z", "1700000000.9"},
        // Caddy writes seconds with a fraction.
        {R"({"level":"info","ts":1716723772.6014807,"msg":"handled request"})", "2024-05-26T11:42:52.601Z",
         "1716723772.6014807"},
        {R"({"ts":-1})", "1969-12-31T23:59:59Z", "-1"},
        {R"({"ts":-1.5})", "1969-12-31T23:59:58.500Z", "-1.5"},
        {R"({"ts":"2024-01-01T00:00:00Z"})", "2024-01-01T00:00:00Z", "2024-01-01T00:00:00Z"},
        {R"({"ts":" 2024-01-01T00:00:00Z "})", "2024-01-01T00:00:00Z", " 2024-01-01T00:00:00Z "},
        {R"({"ts":"1700000000"})", "2023-11-14T22:13:20Z", "1700000000"},
        {R"({"@timestamp":"2024-03-15T10:22:31.123Z"})", "2024-03-15T10:22:31.123Z", "2024-03-15T10:22:31.123Z"},
        // The names in order; a value that gives nothing passes on to the next name.
        {R"({"ts":1700000000,"timestamp":"2024-01-01T00:00:00Z"})", "2024-01-01T00:00:00Z", "2024-01-01T00:00:00Z"},
        {R"({"time":"unknown","ts":1700000000})", "2023-11-14T22:13:20Z", "1700000000"},
        {R"({"timestamp":1e300,"ts":1700000000})", "2023-11-14T22:13:20Z", "1700000000"},
        {R"({"timestamp":true,"time":null,"ts":{"s":1},"@timestamp":1700000000})", "2023-11-14T22:13:20Z",
         "1700000000"},
        // Nothing usable.
        {R"({"ts":1e300})", std::nullopt, std::nullopt},
        {R"({"ts":-1e300})", std::nullopt, std::nullopt},
        {R"({"ts":9e15})", std::nullopt, std::nullopt},
        {R"({"ts":18446744073709551616})", std::nullopt, std::nullopt},
        {R"({"ts":18446744073709551615})", std::nullopt, std::nullopt},
        {R"({"ts":-9223372036854775808})", std::nullopt, std::nullopt},
        {R"({"ts":"soon"})", std::nullopt, std::nullopt},
        {R"({"ts":[1700000000]})", std::nullopt, std::nullopt},
        {R"({"Timestamp":1700000000})", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // A fresh window for each case keeps it narrow around the one parse it has to enclose.
        const NowWindow now;
        const auto e = parse(c.line, *builtin("json_generic"));
        ASSERT_TRUE(e.has_value());
        // With no expected instant the entry must carry the current time, which can only be
        // checked against a window and not for equality.
        if (c.instant) EXPECT_EQ(iso(e->timestamp), *c.instant);
        else EXPECT_TRUE(now.contains(e->timestamp));
        // Checked in both branches: a value that gave no time must not leave its text behind, so
        // the expected raw text is then empty as well.
        EXPECT_EQ(e->timestamp_raw, c.raw);
    }
}

// "unknown" gives no time and ts is used instead, but both names go. A value passed over in the
// search does not come back as a field.
TEST(JsonLine, TimestampNamesAreLeftOutOfTheFieldsWhetherUsedOrNot) {
    const auto e = parse(R"({"time":"unknown","ts":1700000000,"other":1})", *builtin("json_generic"));
    ASSERT_TRUE(e.has_value());
    EXPECT_THAT(e->fields, UnorderedElementsAreArray(members(R"({"other":1})")));
}

TEST(JsonLine, MessageOfAnyType) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"msg":{"a":1}})", R"({"a":1})"},
        {R"({"msg":{ "b" : "x y" , "a" : [ ] }})", R"({"b":"x y","a":[]})"},
        {R"({"msg":{"q":"say \"hi\"\n"}})", R"({"q":"say \"hi\"\n"})"},
        {R"({"msg":[1,"x",null]})", R"([1,"x",null])"},
        {R"({"message":42})", "42"},
        {R"({"message":-7})", "-7"},
        {R"({"message":2.5})", "2.5"},
        {R"({"message":true})", "true"},
        {R"({"message":null})", "null"},
        {R"({"message":""})", ""},
        {R"({"message":"a\nb\u00e9\"\\"})", "a\nb\xc3\xa9\"\\"},
        // The body names in order.
        {R"({"msg":"second","message":"first"})", "first"},
        {R"({"body":"last","text":"fourth"})", "fourth"},
        {R"({"event":"e"})", "e"},
        // A body name in another letter case; one written as named comes first.
        {R"({"Message":"x"})", "x"},
        {R"({"MSG":"upper","message":"exact"})", "exact"},
        {R"({"BODY":"b","Msg":"m"})", "m"},
        {R"({"m\u0073g":"escaped key"})", "escaped key"},
    };
    for (const auto& [line, message] : cases) {
        SCOPED_TRACE(line);
        const auto e = parse(line, *builtin("json_generic"));
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->message, message);
    }
}

// Real shapes whose message key the definitions do not name as written, and lines with no
// message key at all: no row with text is blank.
TEST(JsonLine, MessageUnderAnotherCaseOrNone) {
    // Each case checks the message together with the names left over, since a body key matched in
    // another letter case has to leave the fields too.
    struct Case {
        const char* label;
        std::string line;
        const char* message;
        std::vector<std::string> fields;  // names left as fields
    };
    // Only body names are matched without regard to case. MESSAGE and Body supply the message and
    // disappear from the fields, while Timestamp remains an ordinary field. In the metrics line ts
    // and level are taken out of the fields but still appear in the message, because that is the
    // whole object text. The last case shows that this text comes without the white space around
    // it, unlike raw.
    const Case cases[] = {
        {"journald export",
         R"({"__REALTIME_TIMESTAMP":"1716723772601480","PRIORITY":"6","_HOSTNAME":"web-1",)"
         R"("SYSLOG_IDENTIFIER":"systemd","MESSAGE":"Started Session 1 of user root."})",
         "Started Session 1 of user root.",
         {"__REALTIME_TIMESTAMP", "PRIORITY", "_HOSTNAME", "SYSLOG_IDENTIFIER"}},
        {"OpenTelemetry record",
         R"({"Timestamp":"2026-12-17T10:00:00.123Z","SeverityText":"Information","Body":"checkout completed",)"
         R"("Resource":{"service.name":"shop"}})",
         "checkout completed",
         {"Timestamp", "SeverityText", "Resource"}},
        {"metrics line without a message",
         R"({"ts":"2026-12-17T10:00:00Z","level":"info","status":200,"path":"/health"})",
         R"({"ts":"2026-12-17T10:00:00Z","level":"info","status":200,"path":"/health"})",
         {"status", "path"}},
        {"white space around a line without a message", "  {\"a\":1} \r", "{\"a\":1}", {"a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto e = parse(c.line, *builtin("json_generic"));
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->message, c.message);
        // Names alone are compared here, in any order.
        std::vector<std::string> names;
        for (const auto& [name, value] : e->fields) names.push_back(name);
        EXPECT_THAT(names, ::testing::UnorderedElementsAreArray(c.fields));
    }
}

TEST(JsonLine, FieldsKeepTheirJsonValuesWhole) {
    // The same text goes into the line and into the expected object, so both sides hold the same
    // JSON and a value turned into a string or flattened on the way would show up as a difference.
    const std::string rest = R"("ctx":{"a":[1,2,{"b":null}],"c":"d"},"n":-5,"u":7,"f":2.5,"t":true,"z":null,"s":"x y")";
    const auto e = parse("{\"level\":\"info\",\"msg\":\"m\"," + rest + "}", *builtin("json_generic"));
    ASSERT_TRUE(e.has_value());
    EXPECT_THAT(e->fields, UnorderedElementsAreArray(members("{" + rest + "}")));
}

// Holds the four level names, the five body names and the four time names, many with values that
// cannot serve, such as an empty array for loglevel. One ordinary member is added so that the
// check also catches a parser that drops everything.
TEST(JsonLine, EveryWellKnownNameIsLeftOutOfTheFields) {
    // All names of the three lists go, including those that did not supply a value.
    const auto e = parse(R"({"level":"info","lvl":"x","severity":1,"loglevel":[],"message":"m","msg":2,"event":{},)"
                         R"("text":null,"body":"b","timestamp":"t","time":3,"ts":"u","@timestamp":4,"other":1})",
                         *builtin("json_generic"));
    ASSERT_TRUE(e.has_value());
    EXPECT_THAT(e->fields, UnorderedElementsAreArray(members(R"({"other":1})")));
}

// The rule holds for well-known names and for plain fields alike. The later ts must be the one
// used, as 1 would give a time in 1970. The field a appears once with its last value, since the
// matcher also compares the number of elements.
TEST(JsonLine, RepeatedTopLevelKeysLastWins) {
    const auto e = parse(R"({"a":1,"level":"error","msg":"x","a":{"b":2},"level":"info","msg":"y","ts":1,"ts":1700000000})",
                         *builtin("json_generic"));
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->level, LogLevel::Info);
    EXPECT_EQ(e->message, "y");
    EXPECT_EQ(iso(e->timestamp), "2023-11-14T22:13:20Z");
    EXPECT_THAT(e->fields, UnorderedElementsAreArray(members(R"({"a":{"b":2}})")));
}

TEST(JsonLine, RepeatedKeysInNestedObjectsLastWins) {
    // The same line read by both readers: the second one is taken when an integer is too large.
    for (std::string big : {"", R"(,"big":123456789012345678901234)"}) {
        // On the second pass the extra member is an integer past 64 bits. It is placed at the top
        // level, so msg and obj are the same in both passes and the expectations can be shared.
        const std::string line = R"({"msg":{"a":1,"a":2},"obj":{"b":1,"c":0,"b":[1,{"d":1,"d":2}]})" + big + "}";
        SCOPED_TRACE(line);
        const auto e = parse(line, *builtin("json_generic"));
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->message, R"({"a":2})");
        // Has to be an ASSERT, because the next check dereferences the pointer.
        ASSERT_NE(e->field("obj"), nullptr);
        // c now comes before b: the surviving member stands where its last occurrence was written,
        // not where the key first appeared. The rule also reaches objects inside arrays, where d
        // keeps 2.
        EXPECT_EQ(base::to_json_text(*e->field("obj")), R"({"c":0,"b":[1,{"d":2}]})");
        // Called on the raw line and not on the entry, so this checks that the canonical text
        // resolves repeated keys in the same way as the parse does.
        const auto canonical = parser::canonical_prefix(line, *builtin("json_generic"));
        ASSERT_TRUE(canonical.has_value());
        EXPECT_NE(canonical->find(R"(obj={"c":0,"b":[1,{"d":2}]})"), std::string::npos) << *canonical;
    }
}

TEST(JsonLine, RepeatedKeysOnALineWithManyMembers) {
    // Past a handful of members duplicates are found through an index; the rule must not change.
    std::string line = R"({"msg":"first","level":"error")";
    types::FieldMap expected;
    // Writes k0 to k24 and then k0 to k14 again. k3 is first 3 and later 28, while k20 is written
    // once.
    for (int i = 0; i < 40; ++i) line += ",\"k" + std::to_string(i % 25) + "\":" + std::to_string(i);
    // The last 25 values of i hit each key exactly once, with the value that must survive: 15 to
    // 24 for the keys written once, 25 to 39 for the repeated ones.
    for (int i = 15; i < 40; ++i) {
        std::string key = "k";  // appended: `"k" + temporary` is a false -Wrestrict of g++ 12 at -O3
        key += std::to_string(i % 25);
        expected.emplace_back(std::move(key), base::Json(i));
    }
    // Repeats msg and level at the far end, so the well-known names must also take their last
    // value on a line this long.
    line += R"(,"msg":"last","level":"warn"})";
    const auto e = parse(line, *builtin("json_generic"));
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->message, "last");
    EXPECT_EQ(e->level, LogLevel::Warn);
    EXPECT_THAT(e->fields, UnorderedElementsAreArray(expected));
}

// Builds an object that is depth levels deep: 1 gives {"a":0} and 3 gives {"a":[[0]]}. The depth
// must be at least 1, since depth - 1 is converted to an unsigned count. Text passed as extra goes
// in front of the "a" member and has to end with its own comma.
std::string nested(int depth, std::string_view extra = "") {
    // The root object plus depth - 1 arrays.
    // Appended piece by piece: g++ 12 at -O3 takes `"{" + temporary` for an overlapping copy
    // (a false -Wrestrict).
    std::string text = "{";
    text += extra;
    text += "\"a\":";
    text.append(static_cast<std::size_t>(depth - 1), '[');
    text += '0';
    text.append(static_cast<std::size_t>(depth - 1), ']');
    text += '}';
    return text;
}

// The root object counts as a level, so the deepest accepted line is the object plus 127 arrays. A
// line far beyond the limit, with 5000 levels, must give no entry just as 129 does.
TEST(JsonLine, NestingUpTo128LevelsParses) {
    const auto f = builtin("json_generic");
    EXPECT_TRUE(parse(nested(1), *f).has_value());
    EXPECT_TRUE(parse(nested(128), *f).has_value());
    EXPECT_FALSE(parse(nested(129), *f).has_value());
    EXPECT_FALSE(parse(nested(5000), *f).has_value());
    // The same limit when a huge integer sends the line through the second reader.
    const std::string big = "\"big\":18446744073709551616,";
    EXPECT_TRUE(parse(nested(128, big), *f).has_value());
    EXPECT_FALSE(parse(nested(129, big), *f).has_value());
}

// One step outside the 64-bit range on either side turns an integer into a float, while the
// largest unsigned and smallest signed values stay exact integers. The other members are there to
// show that one such number does not disturb the level, the time, the repeated msg or the plain
// string on the same line.
TEST(JsonLine, IntegersPast64BitsAreReadAsFloats) {
    const auto e = parse(R"({"level":30,"ts":1700000000,"msg":"x","msg":"y","big":18446744073709551616,)"
                         R"("neg":-9223372036854775809,"max":18446744073709551615,"min":-9223372036854775808,"s":"v"})",
                         *builtin("json_generic"));
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->level, LogLevel::Info);
    EXPECT_EQ(e->message, "y");
    EXPECT_EQ(iso(e->timestamp), "2023-11-14T22:13:20Z");
    EXPECT_EQ(e->timestamp_raw, "1700000000");
    // As doubles, big is exactly 2 to the 64th and neg rounds to minus 2 to the 63rd, so the
    // expected literals go through the same rounding as the parsed text.
    const types::FieldMap expected = {
        {"big", base::Json(18446744073709551616.0)},
        {"neg", base::Json(-9223372036854775809.0)},
        {"max", base::Json(std::uint64_t{18446744073709551615u})},
        {"min", base::Json(std::int64_t{INT64_MIN})},
        {"s", base::Json("v")},
    };
    EXPECT_THAT(e->fields, UnorderedElementsAreArray(expected));
}

TEST(JsonLine, BigIntegerAsMessageOrInsideAField) {
    const auto e = parse(R"({"msg":{"n":123456789012345678901234567890},"deep":[1,99999999999999999999]})",
                         *builtin("json_generic"));
    ASSERT_TRUE(e.has_value());
    // The message is parsed again and compared as a number, so the test does not depend on how a
    // double is written out as text.
    auto msg = base::parse_json(e->message);
    ASSERT_TRUE(msg.ok()) << e->message;
    ASSERT_TRUE(msg->find("n") != nullptr);
    EXPECT_DOUBLE_EQ(msg->find("n")->as_double(), 1.2345678901234568e29);
    ASSERT_EQ(e->fields.size(), 1u);
    EXPECT_EQ(e->fields[0].first, "deep");
    ASSERT_TRUE(e->fields[0].second.is_array());
    // 99999999999999999999 has no exact double; the nearest one is 1e20.
    EXPECT_DOUBLE_EQ(e->fields[0].second.as_array()[1].as_double(), 1e20);
}

// Valid JSON all the same: each such number is kept as the string of its literal text.
TEST(JsonLine, NumbersPastADoublesRangeKeepTheirLiteralText) {
    const auto& f = *builtin("json_generic");
    const auto e = parse(R"({"level":"info","x":1e400})", f);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->level, LogLevel::Info);
    EXPECT_EQ(e->fields, (types::FieldMap{{"x", base::Json("1e400")}}));
    // Without a body field the message is the object's own text, so the number appears there as
    // written, without the quotes of the string it is kept as.
    const auto canonical = parser::canonical_prefix(R"({"level":"info","x":1e400})", f);
    EXPECT_EQ(canonical, R"(level=info message={"level":"info","x":1e400} x=1e400)");

    // Not `"1" + std::string(400, '0')`: a false -Wrestrict of g++ 12 at -O3.
    std::string huge_integer(401, '0');
    // Gives a 1 followed by 400 zeros. Written without an exponent, it is still past a double's
    // largest value of about 1.8e308 and must be kept as text in full.
    huge_integer[0] = '1';
    // Puts such numbers in each place a value may stand: as time, message, array element, nested
    // member and field. As a time it is unusable and leaves no raw text; as a message it keeps its
    // sign, capital E and plus. 1e-400 is too small rather than too large and becomes 0.0, not a
    // string.
    const auto all = parse(R"({"ts":1e400,"msg":-2E+999,"a":[1,2e400,[3e999]],"o":{"n":1e400,"s":"1e400"},)"
                           R"("tiny":1e-400,"big":1e300,"i":)" + huge_integer + "}",
                           f);
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->message, "-2E+999");
    EXPECT_FALSE(all->timestamp_raw.has_value());
    // The expected values spell these numbers as JSON strings. Taking [0].second gets the bare
    // value out of the one-member object.
    EXPECT_THAT(all->fields, UnorderedElementsAreArray(types::FieldMap{
                                 {"a", members(R"({"a":[1,"2e400",["3e999"]]})")[0].second},
                                 {"o", members(R"({"o":{"n":"1e400","s":"1e400"}})")[0].second},
                                 {"tiny", base::Json(0.0)},
                                 {"big", base::Json(1e300)},
                                 {"i", base::Json(huge_integer)},
                             }));
}

// Checks a long string once as the message and once as a field, since the two reach the entry in
// different forms, as text and as a JSON value.
TEST(JsonLine, LinesLongerThanAMegabyte) {
    // Long lines take a parser of their own; what the entry holds must outlive it.
    const std::string big(3 << 20, 'x');
    const std::string line = R"({"ts":"2024-01-01T00:00:00Z","level":"warn","msg":")" + big + R"("})";
    const auto e = parse(line, *builtin("json_generic"));
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->timestamp_raw, "2024-01-01T00:00:00Z");
    EXPECT_EQ(iso(e->timestamp), "2024-01-01T00:00:00Z");
    EXPECT_EQ(e->level, LogLevel::Warn);
    EXPECT_EQ(e->message.size(), big.size());
    EXPECT_TRUE(e->message == big);  // not EXPECT_EQ: a mismatch would print megabytes
    EXPECT_TRUE(e->fields.empty());

    const std::string with_field = R"({"msg":"m","blob":")" + big + R"("})";
    const auto f = parse(with_field, *builtin("json_generic"));
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->message, "m");
    // Stops the test before the indexing below if the field is missing.
    ASSERT_EQ(f->fields.size(), 1u);
    EXPECT_TRUE(f->fields[0].second == base::Json(big));

    // A short line afterwards still parses with the thread's own parser.
    const auto small = parse(R"({"msg":"after"})", *builtin("json_generic"));
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->message, "after");
}

// Calls parse_line itself, as the parse helper used elsewhere takes neither a source nor a
// sequence number. The pino format is used so that the format name is seen to come from the
// definition passed in.
TEST(JsonLine, CopiesTheLineSourceAndSequence) {
    const base::Uuid source = *base::Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
    const auto e = parser::parse_line(R"({"msg":"x"})", source, 9, *builtin("pino"));
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->source_id, source);
    EXPECT_EQ(e->seq, 9u);
    EXPECT_EQ(e->format, "pino");
    EXPECT_EQ(e->raw, R"({"msg":"x"})");
}

}  // namespace
}  // namespace trawlex
