// logfmt: the tokenizer and whole lines read with the compiled-in definition.

#include "parser/canonical.hpp"
#include "parser/logfmt_tokenizer.hpp"
#include "parser_test_util.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace trawlex {
namespace {

using testing::builtin;
using testing::iso;
using testing::NowWindow;
using testing::parse;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Copies the pairs into owned strings, so a test can compare them with a plain list. Order and
// repeated keys are kept as the tokenizer reports them.
Pairs tokenize(std::string_view line) {
    std::vector<parser::logfmt::Pair> views;
    parser::logfmt::tokenize(line, views);
    Pairs out;
    for (const auto& [k, v] : views) out.emplace_back(std::string(k), std::string(v));
    return out;
}

// A key is what stands between the last separator and the first equals sign, so "a =1" has an
// empty key and a2=b=c has the value b=c. A quote opens a quoted value only directly after that
// sign. Inside it a backslash takes the next character with it: \" does not close the value, while
// in "C:\\dir\\" the backslashes pair up and the last quote does. Repeated keys are all reported,
// since choosing between them is left to the reading of the whole line.
TEST(LogfmtTokenizer, LinesToPairs) {
    const std::pair<const char*, Pairs> cases[] = {
        {"", {}},
        {"   ", {}},
        {"just some words", {}},
        {"a=1 b=2", {{"a", "1"}, {"b", "2"}}},
        {"  a=1    b=2  ", {{"a", "1"}, {"b", "2"}}},
        {"bare a=1 word b=2 tail", {{"a", "1"}, {"b", "2"}}},
        {"key=", {{"key", ""}}},
        {"key= other=1", {{"key", ""}, {"other", "1"}}},
        {"a2=b=c", {{"a2", "b=c"}}},
        {"=v", {{"", "v"}}},
        {"a =1", {{"", "1"}}},
        {"=", {{"", ""}}},
        {"a=1 a=2", {{"a", "1"}, {"a", "2"}}},
        // Tabs separate pairs as spaces do; a carriage return does not.
        {"a=1\tb=2", {{"a", "1"}, {"b", "2"}}},
        {"ts=1\tlevel=info\tmsg=ok", {{"ts", "1"}, {"level", "info"}, {"msg", "ok"}}},
        {"\ta=1 \t b=\"x\ty\"\tc=3", {{"a", "1"}, {"b", "x\ty"}, {"c", "3"}}},
        // Quoted values keep their escapes as written.
        {R"(msg="request completed" x=1)", {{"msg", "request completed"}, {"x", "1"}}},
        {R"(msg="say \"hi\" now" x=1)", {{"msg", R"(say \"hi\" now)"}, {"x", "1"}}},
        {R"(path="C:\\dir\\" x=1)", {{"path", R"(C:\\dir\\)"}, {"x", "1"}}},
        {R"(k="" x=1)", {{"k", ""}, {"x", "1"}}},
        {R"(k="a=b c")", {{"k", "a=b c"}}},
        // Scanning resumes right after the closing quote.
        {R"(k="a b"c=1)", {{"k", "a b"}, {"c", "1"}}},
        {R"(k="a b"tail x=1)", {{"k", "a b"}, {"x", "1"}}},
        // An unterminated quote runs to the end of the line, a trailing backslash included.
        {R"(msg="unterminated value x=1)", {{"msg", "unterminated value x=1"}}},
        {R"(msg="ends with \)", {{"msg", R"(ends with \)"}}},
        {R"(msg="ends with \")", {{"msg", R"(ends with \")"}}},
        {R"(k=")", {{"k", ""}}},
        // A quote inside a bare value is an ordinary character.
        {R"(k=a"b c=1)", {{"k", R"(a"b)"}, {"c", "1"}}},
        {"k=v\r", {{"k", "v\r"}}},
        {"k=\xc3\xa9t\xc3\xa9 \xc3\xa9=1", {{"k", "\xc3\xa9t\xc3\xa9"}, {"\xc3\xa9", "1"}}},
    };
    for (const auto& [line, expected] : cases) {
        SCOPED_TRACE(std::string("line: ") + line);
        EXPECT_EQ(tokenize(line), expected);
    }
}

// Follows one line through to each part of the entry. latency is the only field left once the
// time, level and message are taken out, and 42ms stays a string.
TEST(LogfmtLine, ReadsTheExampleLine) {
    const auto f = builtin("logfmt");
    const base::Uuid source = *base::Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
    const std::string line = R"(ts=2024-01-01T00:00:00Z level=info msg="request completed" latency=42ms)";
    const auto e = parser::parse_line(line, source, 42, *f);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(iso(e->timestamp), "2024-01-01T00:00:00Z");
    EXPECT_EQ(e->timestamp_raw, "2024-01-01T00:00:00Z");
    EXPECT_EQ(e->level, types::LogLevel::Info);
    EXPECT_EQ(e->message, "request completed");
    ASSERT_EQ(e->fields.size(), 1u);
    EXPECT_EQ(e->fields[0].first, "latency");
    EXPECT_EQ(e->fields[0].second, base::Json("42ms"));
    EXPECT_EQ(e->raw, line);
    EXPECT_EQ(e->format, "logfmt");
    EXPECT_EQ(e->seq, 42u);
    EXPECT_EQ(e->source_id, source);
}

// The same character plays two parts here: tabs between pairs separate them, while the one inside
// the quotes belongs to the message.
TEST(LogfmtLine, TabSeparatedPairs) {
    const auto e = parse("ts=2026-12-17T10:00:00Z\tlevel=error\tmsg=\"disk\tfull\"\thost=web-1", *builtin("logfmt"));
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(iso(e->timestamp), "2026-12-17T10:00:00Z");
    EXPECT_EQ(e->level, types::LogLevel::Error);
    EXPECT_EQ(e->message, "disk\tfull");
    ASSERT_EQ(e->fields.size(), 1u);
    EXPECT_EQ(e->fields[0].first, "host");
}

// Differs from a JSON line, where a time that cannot be read leaves no raw text. Here the text is
// kept beside the current time.
TEST(LogfmtLine, UnreadableTimestampKeepsItsTextWithTheCurrentTime) {
    const NowWindow now;
    const auto e = parse("ts=yesterday msg=x", *builtin("logfmt"));
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->timestamp_raw, "yesterday");
    EXPECT_TRUE(now.contains(e->timestamp));
}

TEST(LogfmtLine, FirstTimestampNameDecidesEvenWhenUnreadable) {
    // ts comes before time in the definition; a bad ts is not replaced by a good time.
    const NowWindow now;
    // The good time stands first on the line, so a search in line order, or one that passes over
    // unreadable values, would return it and fail here.
    const auto e = parse("time=2024-01-02T00:00:00Z ts=bad msg=x", *builtin("logfmt"));
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->timestamp_raw, "bad");
    EXPECT_TRUE(now.contains(e->timestamp));
    // time supplied nothing, yet it is still a well-known name and must not turn up as a field.
    EXPECT_TRUE(e->fields.empty());

    // Both values are readable this time, and the result is one day earlier than the first on the
    // line, so it is again ts that decides.
    const auto good = parse("time=2024-01-02T00:00:00Z ts=2024-01-01T00:00:00Z", *builtin("logfmt"));
    ASSERT_TRUE(good.has_value());
    EXPECT_EQ(iso(good->timestamp), "2024-01-01T00:00:00Z");
}

// The counterpart to the unreadable time: with no time name on the line there is no text to keep,
// so raw stays empty and only the clock is used.
TEST(LogfmtLine, NoTimestampGivesTheCurrentTimeWithoutRawText) {
    const NowWindow now;
    const auto e = parse("level=warn msg=x", *builtin("logfmt"));
    ASSERT_TRUE(e.has_value());
    EXPECT_FALSE(e->timestamp_raw.has_value());
    EXPECT_TRUE(now.contains(e->timestamp));
}

// level is asked before lvl wherever the two stand. In "lvl=error level=" the empty level is the
// one that counts and gives Unknown, not Error. For a repeated name the later value is used, so
// "level=info level=error" is Error.
TEST(LogfmtLine, Levels) {
    const std::pair<const char*, types::LogLevel> cases[] = {
        {"level= msg=x", types::LogLevel::Unknown},
        {R"(level="" msg=x)", types::LogLevel::Unknown},
        {"level=info", types::LogLevel::Info},
        {"level=WARNING", types::LogLevel::Warn},
        {"lvl=err", types::LogLevel::Error},
        {"severity=panic", types::LogLevel::Fatal},
        {"level=notice", types::LogLevel::Unknown},
        {"msg=no-level", types::LogLevel::Unknown},
        // The first level name present decides, even when its value reads as nothing.
        {"lvl=error level=", types::LogLevel::Unknown},
        {"lvl=error level=debug", types::LogLevel::Debug},
        {"level=info level=error", types::LogLevel::Error},
    };
    for (const auto& [line, level] : cases) {
        SCOPED_TRACE(line);
        const auto e = parse(line, *builtin("logfmt"));
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->level, level);
    }
}

// x is written three times and must appear once, with 4. The matcher compares the number of
// elements as well, so a leftover earlier x would fail the test.
TEST(LogfmtLine, RepeatedKeysLaterWins) {
    const auto e = parse("msg=first x=1 msg=second x=2 y=3 x=4", *builtin("logfmt"));
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->message, "second");
    const types::FieldMap expected = {{"x", base::Json("4")}, {"y", base::Json("3")}};
    EXPECT_THAT(e->fields, ::testing::UnorderedElementsAreArray(expected));
}

TEST(LogfmtLine, RepeatedKeysOnALineWithManyPairs) {
    // Enough pairs that duplicates are looked up through an index rather than compared directly.
    std::string line = "msg=first";
    // Each of k0 to k19 is written twice, 20 apart: k5 is 5 at first and 25 later.
    for (int i = 0; i < 40; ++i) line += " k" + std::to_string(i % 20) + "=" + std::to_string(i);
    line += " msg=last level=error";
    const auto e = parse(line, *builtin("logfmt"));
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->message, "last");
    EXPECT_EQ(e->level, types::LogLevel::Error);
    types::FieldMap expected;
    // Starts at 20 because the second round holds the surviving values. They are expected as
    // strings, as logfmt values carry no type.
    for (int i = 20; i < 40; ++i) expected.emplace_back("k" + std::to_string(i % 20), base::Json(std::to_string(i)));
    EXPECT_THAT(e->fields, ::testing::UnorderedElementsAreArray(expected));
}

// Values are not interpreted: 42 and true remain text, where a JSON line would keep a number and a
// boolean. A key with nothing after the sign is still a field, with an empty string. The
// well-known names go even where their values could not be used, such as time=x.
TEST(LogfmtLine, FieldsAreStringsAndLeaveOutEveryWellKnownName) {
    const auto e = parse(R"(n=42 ok=true time=x timestamp=y lvl=info severity=z message=m empty= q="a b")",
                         *builtin("logfmt"));
    ASSERT_TRUE(e.has_value());
    const types::FieldMap expected = {
        {"n", base::Json("42")}, {"ok", base::Json("true")}, {"empty", base::Json("")}, {"q", base::Json("a b")}};
    EXPECT_THAT(e->fields, ::testing::UnorderedElementsAreArray(expected));
    // Without msg on the line, the second body name gives the message.
    EXPECT_EQ(e->message, "m");
}

// Unlike a JSON line that holds no object, a logfmt line without a single pair is not rejected.
// Its words become the message and the remaining parts take their fallbacks.
TEST(LogfmtLine, ALineWithoutPairsStillGivesAnEntry) {
    const NowWindow now;
    const auto e = parse("nothing to see here", *builtin("logfmt"));
    ASSERT_TRUE(e.has_value());
    EXPECT_TRUE(now.contains(e->timestamp));
    EXPECT_FALSE(e->timestamp_raw.has_value());
    EXPECT_EQ(e->level, types::LogLevel::Unknown);
    EXPECT_EQ(e->message, "nothing to see here");
    EXPECT_TRUE(e->fields.empty());
    EXPECT_EQ(e->raw, "nothing to see here");
}

// Without a body field the words that are not pairs are the message, one space between them.
TEST(LogfmtLine, BareWordsAreTheMessageWhenNoBodyFieldIsPresent) {
    // Runs of spaces between words shrink to one, and words on both sides of a pair are joined, so
    // "lead a=1 mid b=2 tail" gives "lead mid tail". With pairs alone the message is empty rather
    // than the line's own text. The last case shows that a body field counts by being present: an
    // empty msg still keeps the stray word out.
    const std::pair<const char*, const char*> cases[] = {
        {"time=2026-12-17T10:00:00Z level=info starting worker id=3", "starting worker"},
        {"2026-12-17T10:00:00.000000+00:00 heroku[router]: at=info method=GET path=\"/\" status=200",
         "2026-12-17T10:00:00.000000+00:00 heroku[router]:"},
        {"  two   words  a=1", "two words"},
        {"lead a=1 mid b=2 tail", "lead mid tail"},
        // Text inside a quoted value is no word; a word may follow the closing quote directly.
        {R"(k="not words" x=1)", ""},
        {R"(k="a b"tail x=1)", "tail"},
        // Pairs alone: the fields are the columns.
        {"a=1 b=2", ""},
        {"", ""},
        // A body field wins over the words.
        {"msg=hello stray words", "hello"},
        {"message=hi stray", "hi"},
        {"msg= stray", ""},
    };
    for (const auto& [line, message] : cases) {
        SCOPED_TRACE(line);
        const auto e = parse(line, *builtin("logfmt"));
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->message, message);
    }
}

// The value keeps its backslashes, whereas a JSON string is decoded. The carriage return is no
// separator, so it ends up as part of the last value instead of being trimmed.
TEST(LogfmtLine, QuotedMessageKeepsEscapesAndACarriageReturnStaysInTheLastValue) {
    const auto e = parse("msg=\"say \\\"hi\\\"\" tail=v\r", *builtin("logfmt"));
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->message, R"(say \"hi\")");
    ASSERT_EQ(e->fields.size(), 1u);
    EXPECT_EQ(e->fields[0].second, base::Json("v\r"));
}

}  // namespace
}  // namespace trawlex
