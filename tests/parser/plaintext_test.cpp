// Plain text: an optional leading timestamp, the rest of the line is the message.

#include "parser/leading_timestamp.hpp"
#include "parser_test_util.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>

namespace trawlex {
namespace {

using testing::iso;
using testing::NowWindow;
using testing::parse;

// Dereferences the fallback unchecked, so it may only be called where the registry has one; the
// first test below asserts that.
const formats::loader::LoadedFormat& plaintext() { return *formats::registry::get().fallback; }

TEST(PlainText, FallbackFormatIsThePlainTextKind) {
    // This has to stop the test on failure, because both following checks go through plaintext(),
    // which dereferences the pointer.
    ASSERT_NE(formats::registry::get().fallback, nullptr);
    EXPECT_EQ(plaintext().file_type, formats::loader::FileType::plaintext);
    EXPECT_EQ(plaintext().name, "plaintext");
}

// Each case takes a line apart into the instant in UTC, the exact source text of the time, and the
// message. "2024-03-01T12:00:00+02:00 x" gives 10:00:00Z as the instant, keeps +02:00 in the raw
// text and leaves "x". A time without an offset is read as UTC.
TEST(PlainText, LinesWithALeadingTimestamp) {
    struct Case {
        const char* line;
        const char* instant;
        const char* raw;
        const char* message;
    };
    // White space between the time and the message is dropped as a whole run, but white space at
    // the end stays: "\t\tbody with  spaces " loses its two tabs and keeps its last space. At
    // least one white space character is required, while the message after it may be empty.
    const Case cases[] = {
        {"2024-03-01 12:00:00.250 disk full", "2024-03-01T12:00:00.250Z", "2024-03-01 12:00:00.250", "disk full"},
        {"2024-03-01T12:00:00+02:00 x", "2024-03-01T10:00:00Z", "2024-03-01T12:00:00+02:00", "x"},
        {"2024-03-01 12:00:00,250 x", "2024-03-01T12:00:00.250Z", "2024-03-01 12:00:00,250", "x"},
        {"2024-03-01T12:00:00,5Z x", "2024-03-01T12:00:00.500Z", "2024-03-01T12:00:00,5Z", "x"},
        {"2024-03-01 12:00:00+0200 x", "2024-03-01T10:00:00Z", "2024-03-01 12:00:00+0200", "x"},
        {"2024-03-01 12:00:00-05:00 x", "2024-03-01T17:00:00Z", "2024-03-01 12:00:00-05:00", "x"},
        {"2024-03-01T12:00:00Z x", "2024-03-01T12:00:00Z", "2024-03-01T12:00:00Z", "x"},
        {"2024-03-01T12:00:00.123456789Z x", "2024-03-01T12:00:00.123456789Z", "2024-03-01T12:00:00.123456789Z", "x"},
        {"2024/03/01 12:00:00 x", "2024-03-01T12:00:00Z", "2024/03/01 12:00:00", "x"},
        {"2024/03/01T12:00:00.5 x", "2024-03-01T12:00:00.500Z", "2024/03/01T12:00:00.5", "x"},
        {"2024-03-01 12:00:00\t\tbody with  spaces ", "2024-03-01T12:00:00Z", "2024-03-01 12:00:00",
         "body with  spaces "},
        {"2024-03-01 12:00:00 ", "2024-03-01T12:00:00Z", "2024-03-01 12:00:00", ""},
        {"2024-03-01 12:00:00 x\r", "2024-03-01T12:00:00Z", "2024-03-01 12:00:00", "x\r"},
        // A comma or a colon after the time is neither the time's nor the message's (Windows CBS).
        {"2016-09-28 04:30:01, Info                  CBS    Loaded Servicing Stack v6.1.7601.23505",
         "2016-09-28T04:30:01Z", "2016-09-28 04:30:01", "Info                  CBS    Loaded Servicing Stack v6.1.7601.23505"},
        {"2024-03-01 12:00:00: worker started", "2024-03-01T12:00:00Z", "2024-03-01 12:00:00", "worker started"},
        {"2024-03-01T12:00:00Z, x", "2024-03-01T12:00:00Z", "2024-03-01T12:00:00Z", "x"},
        {"2024-03-01 12:00:00,250:\tx", "2024-03-01T12:00:00.250Z", "2024-03-01 12:00:00,250", "x"},
        {"2024-03-01 12:00:00+02:00: x", "2024-03-01T10:00:00Z", "2024-03-01 12:00:00+02:00", "x"},
        {"2024-03-01 12:00:00, ", "2024-03-01T12:00:00Z", "2024-03-01 12:00:00", ""},
    };
    for (const auto& c : cases) {
        // PrintToString escapes tabs and carriage returns, which a plain trace would not make
        // visible.
        SCOPED_TRACE(::testing::PrintToString(std::string(c.line)));
        const auto e = parse(c.line, plaintext());
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(iso(e->timestamp), c.instant);
        EXPECT_EQ(e->timestamp_raw, c.raw);
        EXPECT_EQ(e->message, c.message);
        // No level or field is looked for in plain text, so even the message that begins with
        // "Info" leaves the level Unknown.
        EXPECT_EQ(e->level, types::LogLevel::Unknown);
        EXPECT_TRUE(e->fields.empty());
        // The raw line still holds the comma, colon and white space that belong to neither the
        // time nor the message.
        EXPECT_EQ(e->raw, c.line);
        EXPECT_EQ(e->format, "plaintext");
    }
}

// A line can fail in two ways: its shape does not match, or the shape matches and the value cannot
// be read, as with month 13. Both end the same way: the line is still an entry, with the current
// time and the whole line as its message.
TEST(PlainText, LinesWithoutAReadableLeadingTimestamp) {
    const char* cases[] = {
        "Nightly backup finished without incident.",
        "",
        "2024-03-01 12:00:00",                  // nothing after it
        "2024-03-01 12:00:00x",                 // no white space after it
        "2024-03-01 12:00:00,x",                // nor after its comma
        "2024-03-01 12:00:00::x",
        "2024-03-01 12:00:00; x",               // only a comma or a colon may stand between
        "2024-13-01 12:00:00 x",                // matched, but no month 13
        "2024-02-30 12:00:00 x",                // matched, but no such day
        "2024-03-01 24:00:00 x",                // matched, but no hour 24
        "2024/03/01 12:00:00+02:00 x",          // matched, but no layout with slashes takes an offset
        "2024-03-01 12:00:00.x",                // a fraction needs a digit
        "  2024-03-01 12:00:00 x",              // not at the start
        "Mar 15 10:22:31 web-1 sshd: accepted",
        "[2024-03-01 12:00:00] x",
    };
    for (const char* line : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(line)));
        // Built anew for each line and before its parse, so the window spans just the clock
        // reading that this parse makes.
        const NowWindow now;
        const auto e = parse(line, plaintext());
        ASSERT_TRUE(e.has_value());
        EXPECT_TRUE(now.contains(e->timestamp));
        // A time that matched but could not be read leaves no raw text either; its digits stay in
        // the message. This differs from the text formats, where a timestamp group keeps its text
        // even when it is unreadable.
        EXPECT_FALSE(e->timestamp_raw.has_value());
        EXPECT_EQ(e->message, line);
        EXPECT_EQ(e->level, types::LogLevel::Unknown);
        EXPECT_TRUE(e->fields.empty());
    }
}

// Calls the value reader without the matcher, so the text must be the time and nothing else. A
// leading space or missing seconds make it refuse, and so does a Z after a date with slashes. An
// offset is subtracted: 12:00:00.5+01:00 becomes 11:00:00.500Z.
TEST(PlainText, TimestampReadingOnItsOwn) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"2024-03-01 12:00:00", "2024-03-01T12:00:00Z"},
        {"2024-03-01 12:00:00,250", "2024-03-01T12:00:00.250Z"},
        {"2024-03-01T12:00:00.5+01:00", "2024-03-01T11:00:00.500Z"},
        {"2024/03/01T12:00:00", "2024-03-01T12:00:00Z"},
        {"2024/03/01 12:00:00Z", std::nullopt},
        {"2024-03-01 12:00", std::nullopt},
        {" 2024-03-01 12:00:00", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(iso(parser::parse_plaintext_timestamp(text)), expected);
    }
}

// The hand-written matcher must accept exactly what this expression accepts, with the same groups.
TEST(LeadingTimestamp, AgreesWithTheRegularExpression) {
    // Some results follow from RE2's own rules. Its \s takes a line feed but not a vertical tab,
    // and its dot does not take a line feed, so "12:00:00\nx" matches with body "x" while
    // "12:00:00 x\ny" does not match. Its \s is also ASCII only, so a no-break space does not end
    // the time.
    const RE2 re(R"(^(?P<timestamp>\d{4}[-/]\d{2}[-/]\d{2}[T ]\d{2}:\d{2}:\d{2}(?:[.,]\d+)?(?:Z|[+-]\d{2}:?\d{2})?)[,:]?\s+(?P<body>.*)$)");
    ASSERT_TRUE(re.ok()) << re.error();
    // The expression checks shape, not meaning: each date separator is chosen on its own, so
    // "2024/03-01T12:00:00 x" matches although its separators differ. Most other lines change one
    // detail of the time, the offset or the separator, where a hand-written matcher could easily
    // stop too early or too late.
    const char* lines[] = {
        "2024-03-01 12:00:00 x",
        "2024-03-01T12:00:00 x",
        "2024/03/01 12:00:00 x",
        "2024/03-01T12:00:00 x",
        "2024-03-01t12:00:00 x",
        "2024-03-01  12:00:00 x",
        "2024-03-01 12:00:00",
        "2024-03-01 12:00:00 ",
        "2024-03-01 12:00:00   ",
        "2024-03-01 12:00:00\tx",
        "2024-03-01 12:00:00\t \tx y",
        "2024-03-01 12:00:00x",
        "2024-03-01 12:00:00.250 x",
        "2024-03-01 12:00:00,250 x",
        "2024-03-01 12:00:00.123456789012 x",
        "2024-03-01 12:00:00. x",
        "2024-03-01 12:00:00.x",
        "2024-03-01 12:00:00, x",
        "2024-03-01 12:00:00: x",
        "2024-03-01 12:00:00,\tx",
        "2024-03-01 12:00:00,",
        "2024-03-01 12:00:00, ",
        "2024-03-01 12:00:00,, x",
        "2024-03-01 12:00:00:,",
        "2024-03-01 12:00:00Z: x",
        "2024-03-01 12:00:00.5, x",
        "2024-03-01 12:00:00+02:00, x",
        "2024-03-01 12:00:00+02:00:x",
        "2024-03-01 12:00:00.5.5 x",
        "2024-03-01 12:00:00Z x",
        "2024-03-01 12:00:00Zx",
        "2024-03-01 12:00:00z x",
        "2024-03-01 12:00:00.5Z x",
        "2024-03-01 12:00:00+02:00 x",
        "2024-03-01 12:00:00+0200 x",
        "2024-03-01 12:00:00-05:30\tx",
        "2024-03-01 12:00:00+02:0 x",
        "2024-03-01 12:00:00+02: x",
        "2024-03-01 12:00:00+02 x",
        "2024-03-01 12:00:00+020 x",
        "2024-03-01 12:00:00+02:000 x",
        "2024-03-01 12:00:00+020000 x",
        "2024-03-01 12:00:00+02:00x",
        "2024-03-01 12:00:00+02:00",
        "2024-03-01 12:00:00+02:00 ",
        "2024-03-01 12:00:00,5+01:00 body",
        "2024-03-01 12:00:00Z+01:00 x",
        "2024-03-01 12:00:00+ x",
        "2024-03-01 12:00:0 x",
        "2024-03-01 12:00 x",
        "2024-3-01 12:00:00 x",
        "24-03-01 12:00:00 x",
        "20240-03-01 12:00:00 x",
        " 2024-03-01 12:00:00 x",
        "2024-03-01 12:00:00\nx",
        "2024-03-01 12:00:00 x\ny",
        "2024-03-01 12:00:00 \n",
        "2024-03-01 12:00:00 x\r",
        "2024-03-01 12:00:00\rx",
        "2024-03-01 12:00:00\vx",
        "2024-03-01 12:00:00\fx",
        "2024-03-01 12:00:00\xc2\xa0x",
        "2024-03-01 12:00:00 \xc3\xa9t\xc3\xa9",
        "2024-03-01",
        "",
        "x",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(::testing::PrintToString(std::string(line)));
        std::string ts, body;
        // The expected result is computed here, so a line can be added to the list without stating
        // its outcome.
        const bool expected = RE2::FullMatch(line, re, &ts, &body);
        const auto got = parser::match_leading_timestamp(line);
        ASSERT_EQ(got.has_value(), expected);
        // The two strings hold the groups only after a match, so there is nothing to compare when
        // both sides refuse the line.
        if (expected) {
            EXPECT_EQ(got->timestamp, ts);
            EXPECT_EQ(got->body, body);
        }
    }
}

}  // namespace
}  // namespace trawlex
