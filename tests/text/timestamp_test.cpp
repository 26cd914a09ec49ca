// Timestamp texts to instants: the layouts the compiled-in definitions use, RFC 3339, epoch
// numbers, and the order in which a format tries them.

#include "text/timestamp_layout.hpp"
#include "parser/parser_test_util.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <tuple>
#include <vector>

namespace trawlex {
namespace {

using parser::TimestampLayout;
using testing::format_from_json;
using testing::iso;
using types::Timestamp;

// One row of the tables for parse(), which has to read the text from its first character to its
// last.
struct LayoutCase {
    const char* layout;
    const char* text;
    std::optional<std::string> expected;  // RFC 3339 in UTC, or nothing
};

// The expected result of a text that gives no instant; it compares equal to what iso() returns for
// an empty result.
const std::optional<std::string> kNone = std::nullopt;

// An offset is subtracted to reach UTC: 10:22:31.5 at -05:30 becomes 15:52:31.5. A layout without
// an offset reads its text as UTC. A "Z" in a layout is a plain letter that must stand in the
// text, which is why the %z rows refuse it and the "Z" rows refuse "+00:00".
TEST(TimestampLayout, ReadsTheLayoutsOfTheCompiledInDefinitions) {
    // Days are checked against their month and year. 29 February is read in 2024 and in 2000 but
    // not in 2023 or 1900, since a century year is a leap year only when 400 divides it.
    const LayoutCase cases[] = {
        // Offsets with and without a colon; they are applied.
        {"%Y-%m-%dT%H:%M:%S%.f%z", "2024-03-15T10:22:31+01:00", "2024-03-15T09:22:31Z"},
        {"%Y-%m-%dT%H:%M:%S%.f%z", "2024-03-15T10:22:31+0100", "2024-03-15T09:22:31Z"},
        {"%Y-%m-%dT%H:%M:%S%.f%z", "2024-03-15T10:22:31.5-05:30", "2024-03-15T15:52:31.500Z"},
        {"%Y-%m-%dT%H:%M:%S%.f%z", "2024-03-15T10:22:31,123456+00:00", "2024-03-15T10:22:31.123456Z"},
        {"%Y-%m-%dT%H:%M:%S%.f%z", "2024-03-01T00:30:00+01:00", "2024-02-29T23:30:00Z"},
        {"%Y-%m-%dT%H:%M:%S%.f%z", "2024-12-31T23:30:00-0100", "2025-01-01T00:30:00Z"},
        {"%Y-%m-%dT%H:%M:%S%.f%z", "2024-03-15T10:22:31Z", kNone},  // %z is numeric
        {"%Y-%m-%dT%H:%M:%S%.f%z", "2024-03-15T10:22:31", kNone},
        {"%Y-%m-%dT%H:%M:%S%.f%z", "2024-03-15T10:22:31+01", kNone},
        {"%Y-%m-%dT%H:%M:%S%.f%z", "2024-03-15T10:22:31+01:0", kNone},
        {"%Y-%m-%dT%H:%M:%S%.f%z", "2024-03-15T10:22:31+24:00", kNone},
        {"%Y-%m-%dT%H:%M:%S%.f%z", "2024-03-15T10:22:31+01:60", kNone},

        // Fractions of one to nine digits, more digits cut to nanoseconds, after "." or ",".
        {"%Y-%m-%dT%H:%M:%S%.fZ", "2024-03-15T10:22:31Z", "2024-03-15T10:22:31Z"},
        {"%Y-%m-%dT%H:%M:%S%.fZ", "2024-03-15T10:22:31.1Z", "2024-03-15T10:22:31.100Z"},
        {"%Y-%m-%dT%H:%M:%S%.fZ", "2024-03-15T10:22:31.12Z", "2024-03-15T10:22:31.120Z"},
        {"%Y-%m-%dT%H:%M:%S%.fZ", "2024-03-15T10:22:31.1234Z", "2024-03-15T10:22:31.123400Z"},
        {"%Y-%m-%dT%H:%M:%S%.fZ", "2024-03-15T10:22:31.123456789Z", "2024-03-15T10:22:31.123456789Z"},
        {"%Y-%m-%dT%H:%M:%S%.fZ", "2024-03-15T10:22:31.1234567891Z", "2024-03-15T10:22:31.123456789Z"},
        {"%Y-%m-%dT%H:%M:%S%.fZ", "2024-03-15T10:22:31.000000001Z", "2024-03-15T10:22:31.000000001Z"},
        {"%Y-%m-%dT%H:%M:%S%.fZ", "2024-03-15T10:22:31,5Z", "2024-03-15T10:22:31.500Z"},
        {"%Y-%m-%dT%H:%M:%S%.fZ", "2024-03-15T10:22:31.Z", kNone},  // a fraction needs a digit
        {"%Y-%m-%dT%H:%M:%S%.fZ", "2024-03-15T10:22:31.5", kNone},
        {"%Y-%m-%dT%H:%M:%S%.fZ", "2024-03-15T10:22:31+00:00", kNone},
        {"%Y-%m-%dT%H:%M:%S%.fZ", "2024-03-15T10:22:31.5Zjunk", kNone},
        {"%Y-%m-%dT%H:%M:%SZ", "2024-03-15T10:22:31Z", "2024-03-15T10:22:31Z"},
        {"%Y-%m-%dT%H:%M:%SZ", "2024-03-15T10:22:31.5Z", kNone},

        // Without a year nothing is determined.
        {"%b %e %H:%M:%S", "Mar 15 10:22:31", kNone},
        {"%b %e %H:%M:%S", "Mar  5 08:01:02", kNone},
        {"%b  %e %H:%M:%S", "Mar  5 08:01:02", kNone},

        // Access-log forms.
        {"%d/%b/%Y:%H:%M:%S %z", "15/Mar/2024:10:22:31 +0000", "2024-03-15T10:22:31Z"},
        {"%d/%b/%Y:%H:%M:%S %z", "15/Mar/2024:10:22:38 -0700", "2024-03-15T17:22:38Z"},
        {"%d/%b/%Y:%H:%M:%S %z", "15/Mar/2024:10:22:31 +05:30", "2024-03-15T04:52:31Z"},
        {"%d/%b/%Y:%H:%M:%S %z", "29/Feb/2024:00:00:00 +0000", "2024-02-29T00:00:00Z"},
        {"%d/%b/%Y:%H:%M:%S %z", "29/Feb/2023:00:00:00 +0000", kNone},
        {"%d/%b/%Y:%H:%M:%S %z", "32/Mar/2024:10:22:31 +0000", kNone},
        {"%d/%b/%Y:%H:%M:%S %z", "15/Foo/2024:10:22:31 +0000", kNone},
        {"%d/%b/%Y:%H:%M:%S %z", "15/Mar/2024:10:22:31", kNone},
        {"%d/%b/%Y %H:%M:%S %z", "15/Mar/2024 10:22:37 +0100", "2024-03-15T09:22:37Z"},
        {"%d/%b/%Y %H:%M:%S", "15/Mar/2024 10:22:37", "2024-03-15T10:22:37Z"},
        {"%d/%b/%Y %H:%M:%S", "15/Mar/2024 24:00:00", kNone},
        {"%d/%b/%Y %H:%M:%S", "15/Mar/2024 10:60:00", kNone},
        {"%d/%b/%Y %H:%M:%S", "15/Mar/2024 10:22", kNone},

        // Apache error-log forms; the weekday must fit the date.
        {"%a %b %e %H:%M:%S%.f %Y", "Fri Mar 15 10:22:31.123456 2024", "2024-03-15T10:22:31.123456Z"},
        {"%a %b %e %H:%M:%S%.f %Y", "Sun Mar  3 06:25:01 2013", "2013-03-03T06:25:01Z"},
        {"%a %b %e %H:%M:%S%.f %Y", "Thu Mar 15 10:22:31.123456 2024", kNone},
        {"%a %b %e %H:%M:%S%.f %Y", "Fri Mar 15 10:22:31.123456", kNone},
        {"%a %b %e %H:%M:%S%.f %Y", "Fri Mar 15 10:22:31.123456 2024 extra", kNone},
        {"%a %b %e %H:%M:%S %Y", "Thu Mar 14 09:15:02 2013", "2013-03-14T09:15:02Z"},
        {"%a %b %e %H:%M:%S %Y", "Sun Mar  3 06:25:01 2013", "2013-03-03T06:25:01Z"},
        {"%a %b %e %H:%M:%S %Y", "Mon Mar  3 06:25:01 2013", kNone},
        {"%a %b %d %H:%M:%S%.f %Y", "Fri Mar 15 10:22:31.5 2024", "2024-03-15T10:22:31.500Z"},
        {"%a %b %d %H:%M:%S %Y", "Sun Mar 03 06:25:01 2013", "2013-03-03T06:25:01Z"},
        {"%a %b %d %H:%M:%S %Y", "Xyz Mar 03 06:25:01 2013", kNone},

        // Numeric dates.
        {"%Y/%m/%d %H:%M:%S", "2024/03/15 10:22:31", "2024-03-15T10:22:31Z"},
        {"%Y/%m/%d %H:%M:%S", "2024/13/15 10:22:31", kNone},
        {"%Y/%m/%d %H:%M:%S", "2024/00/15 10:22:31", kNone},
        {"%Y/%m/%d %H:%M:%S", "2024/02/30 10:22:31", kNone},
        {"%Y/%m/%d %H:%M:%S", "2024/02/00 10:22:31", kNone},
        {"%Y/%m/%d %H:%M:%S", "2024/03/15 10:22:31.5", kNone},
        {"%Y/%m/%d %H:%M:%S", "2024-03-15 10:22:31", kNone},
        {"%Y-%m-%dT%H:%M:%S", "2024-03-15T10:22:31", "2024-03-15T10:22:31Z"},
        {"%Y-%m-%dT%H:%M:%S", "2024-03-15T10:22", kNone},
        {"%Y-%m-%dT%H:%M:%S", "2024-03-15", kNone},
        {"%Y-%m-%dT%H:%M:%S", "", kNone},
        {"%Y-%m-%d %H:%M:%S", "2024-03-15 10:22:31", "2024-03-15T10:22:31Z"},
        {"%Y-%m-%d %H:%M:%S", "2024-03-15 24:00:00", kNone},
        {"%Y-%m-%d %H:%M:%S", "2024-03-15 10:22:31x", kNone},
        {"%Y-%m-%d %H:%M:%S%.f%z", "2024-03-15 10:22:31.250+02:00", "2024-03-15T08:22:31.250Z"},
        {"%Y-%m-%d %H:%M:%S%.f%z", "2024-03-15 10:22:31-0230", "2024-03-15T12:52:31Z"},
        {"%Y-%m-%dT%H:%M:%S%.f", "2024-03-15T10:22:31.250", "2024-03-15T10:22:31.250Z"},
        {"%Y-%m-%dT%H:%M:%S%.f", "2024-03-15T10:22:31,250", "2024-03-15T10:22:31.250Z"},
        {"%Y-%m-%dT%H:%M:%S%.f", "2024-03-15T10:22:31", "2024-03-15T10:22:31Z"},
        {"%Y-%m-%d %H:%M:%S%.f", "2024-02-29 23:59:59.999999999", "2024-02-29T23:59:59.999999999Z"},
        {"%Y-%m-%d %H:%M:%S%.f", "2023-02-29 23:59:59", kNone},
        {"%Y-%m-%d %H:%M:%S%.f", "1900-02-29 00:00:00", kNone},
        {"%Y-%m-%d %H:%M:%S%.f", "2000-02-29 00:00:00", "2000-02-29T00:00:00Z"},
        {"%Y-%m-%d %H:%M:%S%.f", "1969-12-31 23:59:59.5", "1969-12-31T23:59:59.500Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " <- \"" + c.text + "\"");
        const auto layout = TimestampLayout::compile(c.layout);
        ASSERT_TRUE(layout.has_value());
        // iso() writes a fraction in groups of three digits and leaves out one that is zero. So
        // ".1" is expected back as ".100", ".1234" as ".123400", and a single nanosecond with all
        // nine digits.
        EXPECT_EQ(iso(layout->parse(c.text)), c.expected);
    }
}

// A text without a year takes the latest year in which it lies no more than a day after the
// reference.
TEST(TimestampLayout, YearlessTextsTakeTheirYearFromTheReference) {
    struct Case {
        const char* layout;
        const char* text;
        const char* reference;
        std::optional<std::string> expected;
    };
    // The day of grace is measured between instants, not between calendar fields. "Jan  1 00:30:00
    // +0100" against 2024-12-31T23:45:00Z is tried as 2025, which is 2024-12-31T23:30:00Z and so
    // before the reference; the year read is thus the one after the reference's own. A year in
    // which the date does not exist is passed over: day 366 read in January 2025 falls in 2024.
    const Case cases[] = {
        {"%b %e %H:%M:%S", "Mar 15 10:22:31", "2024-06-01T00:00:00Z", "2024-03-15T10:22:31Z"},
        {"%b  %e %H:%M:%S", "Mar  5 08:01:02", "2024-06-01T00:00:00Z", "2024-03-05T08:01:02Z"},
        // Read in January, a log that began in December.
        {"%b %e %H:%M:%S", "Dec 31 23:59:59", "2025-01-02T08:00:00Z", "2024-12-31T23:59:59Z"},
        {"%b %e %H:%M:%S", "Jan  2 07:59:59", "2025-01-02T08:00:00Z", "2025-01-02T07:59:59Z"},
        // Up to a day after the reference is its year; later is the year before.
        {"%b %e %H:%M:%S", "Jun  2 00:00:00", "2024-06-01T00:00:00Z", "2024-06-02T00:00:00Z"},
        {"%b %e %H:%M:%S", "Jun  2 00:00:01", "2024-06-01T00:00:00Z", "2023-06-02T00:00:01Z"},
        // A reference in the last hours of a year, lines already in the next.
        {"%b %e %H:%M:%S", "Jan  1 00:29:00", "2024-12-31T23:30:00Z", "2025-01-01T00:29:00Z"},
        {"%b %e %H:%M:%S %z", "Jan  1 00:30:00 +0100", "2024-12-31T23:45:00Z", "2024-12-31T23:30:00Z"},
        // A day that the reference's year lacks.
        {"%b %e %H:%M:%S", "Feb 29 12:00:00", "2025-03-01T00:00:00Z", "2024-02-29T12:00:00Z"},
        {"%j %H:%M", "366 10:00", "2025-01-05T00:00:00Z", "2024-12-31T10:00:00Z"},
        // A weekday that fits neither year.
        {"%a %b %e %H:%M:%S", "Mon Mar 15 10:22:31", "2025-06-01T00:00:00Z", kNone},
        {"%a %b %e %H:%M:%S", "Sat Mar 15 10:22:31", "2025-06-01T00:00:00Z", "2025-03-15T10:22:31Z"},
        // Text with a year of its own, or none that fixes a date, ignores the reference.
        {"%Y %b %e %H:%M:%S", "2019 Mar 15 10:22:31", "2025-06-01T00:00:00Z", "2019-03-15T10:22:31Z"},
        {"%H:%M:%S", "10:22:31", "2025-06-01T00:00:00Z", kNone},
        {"%b %e %H:%M:%S", "Feb 30 10:22:31", "2025-06-01T00:00:00Z", kNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " | \"" + c.text + "\" against " + c.reference);
        const auto layout = TimestampLayout::compile(c.layout);
        ASSERT_TRUE(layout.has_value());
        // The tables keep the reference as text so that it can be printed in the trace; it needs
        // an offset to be read.
        const auto reference = parser::parse_rfc3339(c.reference);
        EXPECT_EQ(iso(layout->parse(c.text, reference)), c.expected);
        // A trie built from this one layout must pick the same year as the layout alone. The span
        // covers the single value held in the optional.
        EXPECT_EQ(iso(parser::TimestampLayoutTrie(std::span(&*layout, 1)).parse(c.text, reference)), c.expected);
        // Without a reference only a text with its own year is read.
        const bool own_year = std::string_view(c.layout).find("%Y") != std::string_view::npos;
        // Looking for "%Y" is enough because no layout in this table gives its year in another
        // way, such as %y, %F or %s. A row added with one of those would need another test here.
        EXPECT_EQ(iso(layout->parse(c.text)), own_year ? c.expected : kNone);
    }
}

// A reading of a time at the start of a text: `length` bytes (0: no reading) and the instant
// `expected`, RFC 3339 in UTC (none: no reading, or no instant).
void expect_reading(const std::optional<parser::TimestampPrefix>& read, std::size_t length,
                    const std::optional<std::string>& expected) {
    // No reading counts as length 0, which keeps two results apart: a text that is refused gives 0
    // and no instant, while a time that only lacks its year gives its length and no instant.
    EXPECT_EQ(read ? read->length : 0u, length);
    EXPECT_EQ(read ? iso(read->instant) : kNone, expected);
}

// A time at the start of a line: how many bytes it takes and the instant, or no reading.
struct PrefixCase {
    // The trie's prefix test uses these rows too, with several layouts in `layout`, joined by "|".
    const char* layout;
    const char* text;
    std::size_t length;                   // 0: no reading
    std::optional<std::string> expected;  // the instant, RFC 3339 in UTC
};

TEST(TimestampLayout, ReadsATimeAtTheStartOfAText) {
    // The length covers the time alone and not the white space after it.
    // "2024-03-15T10:22:31.123456+01:00" takes 19 bytes to the seconds, 7 for the fraction and 6
    // for the offset, 32 in all. A day written with %e may follow one space or two, so "Mar  5
    // 08:01:02" takes 15 bytes and "Mar 5 08:01:02" takes 14 under the same layout.
    const PrefixCase cases[] = {
        // Syslog days of two digits, and of one after one or two spaces.
        {"%b %e %H:%M:%S", "Mar 15 10:22:31 combo syslogd 1.4.1: restart.", 15, "2024-03-15T10:22:31Z"},
        {"%b %e %H:%M:%S", "Mar  5 08:01:02 combo x", 15, "2024-03-05T08:01:02Z"},
        {"%b %e %H:%M:%S", "Mar 5 08:01:02 combo x", 14, "2024-03-05T08:01:02Z"},
        {"%b  %e %H:%M:%S", "Mar  5 08:01:02 combo x", 15, "2024-03-05T08:01:02Z"},
        {"%b %d %H:%M:%S", "Mar 15 10:22:31 x", 15, "2024-03-15T10:22:31Z"},
        // A text that is only the time; white space of any kind after it.
        {"%b %e %H:%M:%S", "Mar 15 10:22:31", 15, "2024-03-15T10:22:31Z"},
        {"%b %e %H:%M:%S", "Mar 15 10:22:31	x", 15, "2024-03-15T10:22:31Z"},
        {"%b %e %H:%M:%S", "Mar 15 10:22:31   x", 15, "2024-03-15T10:22:31Z"},
        // ISO with a fraction and an offset (applied), with and without a colon.
        {"%Y-%m-%dT%H:%M:%S%.f%z", "2024-03-15T10:22:31.123456+01:00 combo x", 32, "2024-03-15T09:22:31.123456Z"},
        {"%Y-%m-%dT%H:%M:%S%.f%z", "2024-03-15T10:22:31-0230 x", 24, "2024-03-15T12:52:31Z"},
        {"%Y-%m-%d %H:%M:%S%.f", "2024-03-15 10:22:31,5 x", 21, "2024-03-15T10:22:31.500Z"},
        {"%Y-%m-%d %H:%M:%S%.f", "2024-03-15 10:22:31 x", 19, "2024-03-15T10:22:31Z"},
        // The time must end at white space or at the end of the text.
        {"%b %e %H:%M:%S", "Mar 15 10:22:311 x", 0, kNone},
        {"%b %e %H:%M:%S", "Mar 15 10:22:31: x", 0, kNone},
        {"%b %e %H:%M:%S", "Mar 15 10:22:31.5 x", 0, kNone},
        {"%Y-%m-%dT%H:%M:%S%.f%z", "2024-03-15T10:22:31.123 x", 0, kNone},
        {"%Y-%m-%d %H:%M:%S", "2024-03-15 10:22:31Z x", 0, kNone},
        // Strictly at the start.
        {"%b %e %H:%M:%S", " Mar 15 10:22:31 x", 0, kNone},
        {"%b %e %H:%M:%S", "[Mar 15 10:22:31] x", 0, kNone},
        // A real date and time, whole.
        {"%b %e %H:%M:%S", "Feb 30 10:22:31 x", 0, kNone},
        {"%b %e %H:%M:%S", "Mar 15 24:00:00 x", 0, kNone},
        {"%b %e %H:%M:%S", "Feb 29 10:22:31 x", 15, "2024-02-29T10:22:31Z"},
        {"%H:%M:%S", "10:22:31 x", 0, kNone},
        {"%Y-%m-%d", "2024-03-15 x", 0, kNone},
        {"%b %e %H:%M:%S", "", 0, kNone},
        {"", "x", 0, kNone},
    };
    // With this reference the rows without a year fall in 2024, a leap year, which is what lets
    // "Feb 29" have an instant.
    const auto reference = parser::parse_rfc3339("2024-06-01T00:00:00Z");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " | \"" + c.text + "\"");
        const auto layout = TimestampLayout::compile(c.layout);
        ASSERT_TRUE(layout.has_value());
        const auto trie = parser::TimestampLayoutTrie(std::span(&*layout, 1));
        // The layout and a trie holding only that layout must give the same reading, so both go
        // through the same checks.
        for (const auto& read : {layout->parse_prefix(c.text, reference), trie.parse_prefix(c.text, reference)}) {
            expect_reading(read, c.length, c.expected);
        }
        // Without a reference a time without a year still reads, with no instant.
        const auto alone = layout->parse_prefix(c.text);
        const bool own_year = std::string_view(c.layout).find("%Y") != std::string_view::npos;
        expect_reading(alone, c.length, own_year ? c.expected : kNone);
    }
}

TEST(TimestampLayout, EveryLayoutOfTheCompiledInDefinitionsCompiles) {
    std::set<std::string> seen;
    // This goes through the definitions themselves, so it also covers layouts that no table in
    // this test names.
    for (const auto& format : formats::registry::get().formats) {
        std::size_t expected = 0;
        for (const auto& layout : format->timestamp_formats) {
            // "%+" stands for RFC 3339, which a format tries by itself before its layouts, so it
            // is not compiled and has no place in `layouts`.
            if (layout == "%+") continue;
            ++expected;
            seen.insert(layout);
            EXPECT_TRUE(TimestampLayout::compile(layout).has_value()) << format->name << ": " << layout;
        }
        // A layout that was dropped while the format was loaded would make the two counts differ,
        // even if it compiles here.
        EXPECT_EQ(format->layouts.size(), expected) << format->name;
    }
    // The table above covers these; a new layout in a definition belongs there too.
    EXPECT_EQ(seen.size(), 18u);
}

// %.3f takes the separator along with its digits and may be missing altogether, but once it is
// there it needs exactly three digits. %3f takes digits only, so they can follow the seconds
// directly. %z reads an offset with or without a colon, while %:z insists on the colon.
TEST(TimestampLayout, ReadsTheOtherCommonSpecifiers) {
    // Some results need a little arithmetic. Day 075 of 2024 is 15 March, as January and February
    // have 31 + 29 = 60 days. 12:05 am is five minutes past midnight. Two-digit years up to 69
    // belong to the 2000s and from 70 to the 1900s, where POSIX strptime would already put 69 in
    // 1969.
    const LayoutCase cases[] = {
        {"%Y-%m-%d %H:%M:%S%.3f", "2024-03-15 10:22:31.123", "2024-03-15T10:22:31.123Z"},
        {"%Y-%m-%d %H:%M:%S%.3f", "2024-03-15 10:22:31", "2024-03-15T10:22:31Z"},
        {"%Y-%m-%d %H:%M:%S%.3f", "2024-03-15 10:22:31.12", kNone},  // exactly three digits
        {"%Y-%m-%d %H:%M:%S%.6f", "2024-03-15 10:22:31,123456", "2024-03-15T10:22:31.123456Z"},
        {"%Y%m%d %H%M%S%3f", "20240315 102231123", "2024-03-15T10:22:31.123Z"},
        {"%Y%m%d %H%M%S.%9f", "20240315 102231.000000001", "2024-03-15T10:22:31.000000001Z"},
        {"%F %T", "2024-03-15 10:22:31", "2024-03-15T10:22:31Z"},
        {"%D %R", "03/15/24 10:22", "2024-03-15T10:22:00Z"},
        {"%d %B %Y %I:%M %p", "15 March 2024 10:22 PM", "2024-03-15T22:22:00Z"},
        {"%d %B %Y %I:%M %p", "15 March 2024 12:05 am", "2024-03-15T00:05:00Z"},
        {"%A %d %b %Y %T", "Friday 15 Mar 2024 10:22:31", "2024-03-15T10:22:31Z"},
        {"%A %d %b %Y %T", "Monday 15 Mar 2024 10:22:31", kNone},  // the weekday must fit the date
        {"%Y-%j %T", "2024-075 10:22:31", "2024-03-15T10:22:31Z"},
        {"%s", "1700000000", "2023-11-14T22:13:20Z"},
        {"%Y-%m-%dT%H:%M:%S%:z", "2024-03-15T10:22:31+01:00", "2024-03-15T09:22:31Z"},
        {"%Y-%m-%dT%H:%M:%S%:z", "2024-03-15T10:22:31+0100", kNone},
        {"%y-%m-%d %H:%M", "69-03-15 10:22", "2069-03-15T10:22:00Z"},
        {"%y-%m-%d %H:%M", "70-03-15 10:22", "1970-03-15T10:22:00Z"},
        {"100%% %Y-%m-%d %H:%M", "100% 2024-03-15 10:22", "2024-03-15T10:22:00Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " <- \"" + c.text + "\"");
        const auto layout = TimestampLayout::compile(c.layout);
        ASSERT_TRUE(layout.has_value());
        EXPECT_EQ(iso(layout->parse(c.text)), c.expected);
    }
    // A layout that is not understood gives nothing at compile time instead of being matched as
    // plain text: an unknown letter, a percent sign at the end, and fractions of two or four
    // digits.
    for (const char* unknown : {"%Q", "%Y-%", "%.2f", "%4f"}) {
        EXPECT_FALSE(TimestampLayout::compile(unknown).has_value()) << unknown;
    }
}

TEST(TimestampLayout, InstantsBefore1970KeepTheirFraction) {
    // Seconds and nanoseconds of a negative instant: the second is floored, the fraction added.
    const auto layout = TimestampLayout::compile("%Y-%m-%d %H:%M:%S%.f");
    ASSERT_TRUE(layout.has_value());
    const auto ts = layout->parse("1969-12-31 23:59:59.25");
    ASSERT_TRUE(ts.has_value());
    // The instant lies 0.75 s before 1970 and is held as -1 + 0.25. Cutting toward zero would give
    // second 0, and the fraction, which is always added, could not bring it back below zero.
    EXPECT_EQ(ts->seconds, -1);
    EXPECT_EQ(ts->nanos, 250'000'000u);
}

TEST(Rfc3339, ReadsDateTimesWithAnOffset) {
    // More is accepted than the strict form: a small "t" or "z", a space between date and time, a
    // comma before the fraction, and an offset without its colon. Digits after the ninth are cut
    // and not rounded, so ".1234567899" ends in 789 and not in 790. An offset can move the date:
    // midnight on 1 January 2024 at +00:01 is still 2023 in UTC.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"2024-01-01T12:00:00Z", "2024-01-01T12:00:00Z"},
        {"2024-01-01t12:00:00z", "2024-01-01T12:00:00Z"},
        {"2024-01-01 12:00:00Z", "2024-01-01T12:00:00Z"},
        {"2024-01-01T12:00:00+02:00", "2024-01-01T10:00:00Z"},
        {"2024-01-01T12:00:00+0200", "2024-01-01T10:00:00Z"},
        {"2024-01-01T12:00:00-05:30", "2024-01-01T17:30:00Z"},
        {"2024-01-01T00:00:00+00:01", "2023-12-31T23:59:00Z"},
        {"2024-01-01T12:00:00.5Z", "2024-01-01T12:00:00.500Z"},
        {"2024-01-01T12:00:00,5Z", "2024-01-01T12:00:00.500Z"},
        {"2024-01-01T12:00:00.123456789+01:00", "2024-01-01T11:00:00.123456789Z"},
        {"2024-01-01T12:00:00.1234567899Z", "2024-01-01T12:00:00.123456789Z"},
        {"2024-02-29T12:00:00Z", "2024-02-29T12:00:00Z"},
        {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z"},
        {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z"},
        // No offset, a partial offset, a fraction without digits, trailing text.
        {"2024-01-01T12:00:00", std::nullopt},
        {"2024-01-01T12:00:00.5", std::nullopt},
        {"2024-01-01T12:00:00+02", std::nullopt},
        {"2024-01-01T12:00:00+02:0", std::nullopt},
        {"2024-01-01T12:00:00.Z", std::nullopt},
        {"2024-01-01T12:00:00Zx", std::nullopt},
        {"2024-01-01T12:00:00.5-0230", "2024-01-01T14:30:00.500Z"},
        {"2024-01-01T12:00:00.12345", std::nullopt},
        {"2024-01-01T12:00:00.123-2:00", std::nullopt},
        {"2024-01-01T12:00:00+02x00", std::nullopt},
        {"2024-01-01T12:00:00+02:0Z", std::nullopt},
        {"2024-01-01T12:00:00+02:00 ", std::nullopt},
        {" 2024-01-01T12:00:00Z", std::nullopt},
        // Fields out of range.
        {"2024-13-01T12:00:00Z", std::nullopt},
        {"2024-00-01T12:00:00Z", std::nullopt},
        {"2024-02-30T12:00:00Z", std::nullopt},
        {"2023-02-29T12:00:00Z", std::nullopt},
        {"2024-01-00T12:00:00Z", std::nullopt},
        {"2024-01-01T24:00:00Z", std::nullopt},
        {"2024-01-01T12:60:00Z", std::nullopt},
        {"2024-01-01T12:00:00+24:00", std::nullopt},
        // Wrong shapes.
        {"2024-1-01T12:00:00Z", std::nullopt},
        {"2024/01/01T12:00:00Z", std::nullopt},
        {"2024-01-01X12:00:00Z", std::nullopt},
        {"2024-01-01T12:00Z", std::nullopt},
        {"", std::nullopt},
        {"Z", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(std::string("\"") + text + "\"");
        EXPECT_EQ(iso(parser::parse_rfc3339(text)), expected);
    }
}

// Layouts that share their beginnings are read together; the result must be that of trying
// each in order.
TEST(TimestampLayoutTrie, GivesTheFirstLayoutThatReadsTheText) {
    // Within a list the order matters, because some texts fit several of its layouts. In the first
    // list "2026-03-15 10:00:00" fails where a "T" or an offset is asked for and is read by the
    // fourth layout, whose fraction may be missing, before the fifth is reached.
    const std::vector<std::vector<const char*>> lists = {
        {"%Y-%m-%dT%H:%M:%S%.f%z", "%Y-%m-%dT%H:%M:%S%.f", "%Y-%m-%d %H:%M:%S%.f%z", "%Y-%m-%d %H:%M:%S%.f",
         "%Y-%m-%d %H:%M:%S"},
        // A layout that is the beginning of a later one, one that is the beginning of an earlier
        // one, a repeat, branches that rejoin, and an empty layout.
        {"%Y-%m-%d %H:%M", "%Y-%m-%d %H:%M:%S", "%Y-%m-%d", "%Y-%m-%d %H:%M", "%Y-%d-%m %H:%M:%S", ""},
        {"%d/%b/%Y:%H:%M:%S %z", "%d/%b/%Y %H:%M:%S", "%d/%m/%Y %H:%M:%S", "%s", "%s%.3f"},
        {"%Y-%m-%d %H:%M:%S%.f", "%Y-%m-%d %H:%M:%S%.f%z", "%Y-%m-%d %H:%M:%S%.3f", "%F %T %p", "%F %I:%M:%S %p"},
    };
    // Besides texts that some layout reads, there are ones that break off or go wrong late, such
    // as "10:00:00." or "+01" at the end. They make the trie give up a branch after a long shared
    // beginning and try the others.
    const std::vector<const char*> texts = {
        "2026-03-15 10:00:00.424", "2026-03-15T10:00:00.424", "2026-03-15 10:00:00.424+0100",
        "2026-03-15T10:00:00,5-02:30", "2026-03-15 10:00:00", "2026-03-15 10:00", "2026-03-15", "2026-15-03 10:00:00",
        "2026-03-15 10:00:00.", "2026-03-15 10:00:00.424 ", "2026-03-15  10:00:00", "2026-03-15 10:00:00+01",
        "2026-03-15 10:00:00.424Z", "2026-02-30 10:00:00", "2026-03-15 10:00:60", "2026-03-15 10:00:00 PM",
        "2026-03-15 12:00:00 AM", "2026-03-15 13:00:00 PM", "15/Mar/2026:10:22:31 +0000", "15/Mar/2026 10:22:31",
        "15/03/2026 10:22:31", "1700000000", "1700000000.123", "", " ", "2026", "x",
    };
    // Every text is tried with every list, also where the two have nothing in common, so a text
    // that no layout reads must give nothing from the trie as well.
    for (const auto& names : lists) {
        std::vector<TimestampLayout> layouts;
        // The result is used without a check, so a layout added to the lists must be one that
        // compiles.
        for (const char* name : names) layouts.push_back(*TimestampLayout::compile(name));
        const parser::TimestampLayoutTrie trie(layouts);
        for (const char* text : texts) {
            SCOPED_TRACE(std::string(names.front()) + " ... | \"" + text + "\"");
            std::optional<Timestamp> first;
            for (const auto& layout : layouts) {
                // This plain loop in list order is the measure for the trie. If no layout reads
                // the text, `first` is left empty by the last attempt.
                if ((first = layout.parse(text))) break;
            }
            EXPECT_EQ(trie.parse(text), first);
        }
    }
    // A trie without layouts reads nothing, and asking it is allowed.
    EXPECT_EQ(parser::TimestampLayoutTrie().parse("2026-03-15 10:00:00"), std::nullopt);
}

// Of the layouts that read a time at the start of a text, the longest reading wins, and the first
// layout among readings of the same length.
TEST(TimestampLayoutTrie, PrefixGivesTheLongestReadingAndTheFirstLayoutAmongEqualOnes) {
    const auto reference = parser::parse_rfc3339("2024-06-01T00:00:00Z");
    // In the first row one layout stops after 15 bytes and the other goes on through the year to
    // 20, so the year comes from the text and not from the reference. For "2024-03-04" both orders
    // of day and month take 19 bytes and the first gives 3 April; for "2024-03-13" that order
    // would need a month 13, so the second layout is the one that reads.
    const PrefixCase cases[] = {
        {"%b %e %H:%M:%S|%b %e %H:%M:%S %Y", "Mar 15 10:22:31 2019 x", 20, "2019-03-15T10:22:31Z"},
        {"%b %e %H:%M:%S|%b %e %H:%M:%S %Y", "Mar 15 10:22:31 x", 15, "2024-03-15T10:22:31Z"},
        {"%Y-%m-%d %H:%M|%Y-%m-%d %H:%M:%S", "2024-03-15 10:22:31 x", 19, "2024-03-15T10:22:31Z"},
        {"%Y-%d-%m %H:%M:%S|%Y-%m-%d %H:%M:%S", "2024-03-04 10:00:00 x", 19, "2024-04-03T10:00:00Z"},
        {"%Y-%d-%m %H:%M:%S|%Y-%m-%d %H:%M:%S", "2024-03-13 10:00:00 x", 19, "2024-03-13T10:00:00Z"},
        // The syslog definition's layouts.
        {"%Y-%m-%dT%H:%M:%S%.f%z|%Y-%m-%dT%H:%M:%SZ|%b %e %H:%M:%S|%b  %e %H:%M:%S", "Mar  5 08:01:02 combo x", 15,
         "2024-03-05T08:01:02Z"},
        {"%Y-%m-%dT%H:%M:%S%.f%z|%Y-%m-%dT%H:%M:%SZ|%b %e %H:%M:%S|%b  %e %H:%M:%S", "2024-03-05T08:01:02Z combo x",
         20, "2024-03-05T08:01:02Z"},
        {"%Y-%m-%dT%H:%M:%S%.f%z|%Y-%m-%dT%H:%M:%SZ|%b %e %H:%M:%S|%b  %e %H:%M:%S", "2024-03-05T08:01:02 combo x", 0,
         kNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " | \"" + c.text + "\"");
        std::vector<TimestampLayout> layouts;
        std::string_view names = c.layout;
        // Each turn compiles the name before the next bar, and only then is that name cut off
        // together with the bar. The last name has no bar after it and is added below the loop,
        // which also serves a row with a single layout.
        for (std::size_t bar; (bar = names.find('|')) != std::string_view::npos; names.remove_prefix(bar + 1)) {
            layouts.push_back(*TimestampLayout::compile(names.substr(0, bar)));
        }
        layouts.push_back(*TimestampLayout::compile(names));
        // This is where the two calls of the trie differ: parse() goes by the order of the layouts
        // alone, while parse_prefix() looks at the length first.
        const auto read = parser::TimestampLayoutTrie(layouts).parse_prefix(c.text, reference);
        expect_reading(read, c.length, c.expected);
    }
    EXPECT_EQ(parser::TimestampLayoutTrie().parse_prefix("2026-03-15 10:00:00"), std::nullopt);
}

TEST(Rfc3339, ReadsADateTimeAtTheStartOfAText) {
    // The rule about the end is the same as for layouts: "Zx" is refused because the time must be
    // followed by white space or nothing. The second row takes 19 bytes to the seconds, 2 for the
    // fraction and 6 for the offset, 27 together. A bare epoch number is not a date and time here.
    const std::tuple<const char*, std::size_t, std::optional<std::string>> cases[] = {
        {"2024-03-15T10:22:31Z x", 20, "2024-03-15T10:22:31Z"},
        {"2024-03-15T10:22:31.5+01:00\tx", 27, "2024-03-15T09:22:31.500Z"},
        {"2024-03-15 10:22:31-0100", 24, "2024-03-15T11:22:31Z"},
        {"2024-03-15T10:22:31Zx", 0, kNone},
        {"2024-03-15T10:22:31 x", 0, kNone},  // no zone
        {"2024-02-30T10:22:31Z x", 0, kNone},
        {"1700000000 x", 0, kNone},
        {"", 0, kNone},
    };
    for (const auto& [text, length, expected] : cases) {
        SCOPED_TRACE(std::string("\"") + text + "\"");
        const auto read = parser::parse_rfc3339_prefix(text);
        expect_reading(read, length, expected);
    }
}

// A JSON-kind format with the given layout list (JSON text of an array).
testing::FormatPtr format_with_layouts(const std::string& layouts) {
    // The list goes into the definition as it stands, so it must be a valid JSON array, with its
    // brackets and quotes.
    return format_from_json(R"({"f": {"file-type": "json", "timestamp-format": )" + layouts + "}}");
}

TEST(FormatTimestamp, DefaultLayoutsReadRfc3339AndBothLocalForms) {
    // The definition names no layouts, so the defaults apply. They read times without an offset as
    // UTC, while an offset in the text is applied.
    const auto f = format_from_json(R"({"f": {"file-type": "json"}})");
    EXPECT_EQ(iso(f->parse_timestamp("2024-01-01T12:00:00+02:00")), "2024-01-01T10:00:00Z");
    EXPECT_EQ(iso(f->parse_timestamp("2024-01-01 12:00:00.5")), "2024-01-01T12:00:00.500Z");
    EXPECT_EQ(iso(f->parse_timestamp("2024-01-01T12:00:00.5")), "2024-01-01T12:00:00.500Z");
    EXPECT_EQ(iso(f->parse_timestamp("2024-01-01T12:00:00")), "2024-01-01T12:00:00Z");
    EXPECT_EQ(iso(f->parse_timestamp("yesterday")), std::nullopt);
    EXPECT_EQ(iso(f->parse_timestamp("")), std::nullopt);
    // Once the spaces are trimmed nothing is left, and that must count as no time and not as the
    // number 0.
    EXPECT_EQ(iso(f->parse_timestamp("   ")), std::nullopt);
}

TEST(FormatTimestamp, TrimsWhiteSpaceAroundTheText) {
    const auto f = format_from_json(R"({"f": {"file-type": "json"}})");
    EXPECT_EQ(iso(f->parse_timestamp("  2024-01-01T12:00:00Z \t\r\n")), "2024-01-01T12:00:00Z");
    EXPECT_EQ(iso(f->parse_timestamp("\t2024-01-01 12:00:00.5 ")), "2024-01-01T12:00:00.500Z");
    // The trimming comes before all the readings, so an epoch number gains from it just as a date
    // does.
    EXPECT_EQ(iso(f->parse_timestamp(" 1700000000\n")), "2023-11-14T22:13:20Z");
    // Unicode white space too (a no-break space and an ideographic space).
    EXPECT_EQ(iso(f->parse_timestamp("\u00a02024-01-01T12:00:00Z\u3000")), "2024-01-01T12:00:00Z");
}

TEST(FormatTimestamp, TriesRfc3339FirstThenTheLayoutsInOrderThenNumbers) {
    // Day and month swapped: a text that both RFC 3339 and the layout read, differently.
    const auto swapped = format_with_layouts(R"(["%Y-%d-%mT%H:%M:%S%z"])");
    // The layout alone would make this 1 February. RFC 3339 reads the text first and gives 2
    // January.
    EXPECT_EQ(iso(swapped->parse_timestamp("2024-01-02T00:00:00+00:00")), "2024-01-02T00:00:00Z");
    // Month 13 rules RFC 3339 out, and only then does the layout get its turn, with 13 as the day
    // and 02 as the month.
    EXPECT_EQ(iso(swapped->parse_timestamp("2024-13-02T00:00:00+00:00")), "2024-02-13T00:00:00Z");

    // The first layout that reads the text wins.
    const auto two = format_with_layouts(R"(["%Y-%d-%m %H:%M:%S", "%Y-%m-%d %H:%M:%S"])");
    // Both layouts can read this text, and the first puts the day before the month, which gives 1
    // February. In the next text that order would need a month 13, so the second layout decides.
    EXPECT_EQ(iso(two->parse_timestamp("2024-01-02 00:00:00")), "2024-02-01T00:00:00Z");
    EXPECT_EQ(iso(two->parse_timestamp("2024-01-13 00:00:00")), "2024-01-13T00:00:00Z");

    // A layout that reads a run of digits comes before the epoch number reading.
    const auto digits = format_with_layouts(R"(["%Y%m%d%H%M%S"])");
    // Taken as a number, these 14 digits would lie above 10^12 and count as milliseconds, so only
    // the order of the attempts gives the date.
    EXPECT_EQ(iso(digits->parse_timestamp("20240102030405")), "2024-01-02T03:04:05Z");
    // The layout fails on this text, since after the year 1700 comes the month 00, and the text is
    // then read as seconds since 1970.
    EXPECT_EQ(iso(digits->parse_timestamp("1700000000")), "2023-11-14T22:13:20Z");
}

TEST(FormatTimestamp, OnlyRfc3339LayoutLeavesRfc3339AndNumbers) {
    const auto f = format_with_layouts(R"(["%+"])");
    // The entry asks for RFC 3339 and adds no layout of its own, so the list is empty although the
    // definition names one.
    EXPECT_TRUE(f->layouts.empty());
    EXPECT_EQ(iso(f->parse_timestamp("2024-01-01T12:00:00Z")), "2024-01-01T12:00:00Z");
    EXPECT_EQ(iso(f->parse_timestamp("2024-01-01T12:00:00+01:00")), "2024-01-01T11:00:00Z");
    EXPECT_EQ(iso(f->parse_timestamp("1700000000")), "2023-11-14T22:13:20Z");
    // The default layouts read this text and the next one. That they fail here shows that a
    // definition's own list replaces the defaults instead of adding to them.
    EXPECT_EQ(iso(f->parse_timestamp("2024-01-01 12:00:00.5")), std::nullopt);
    EXPECT_EQ(iso(f->parse_timestamp("2024-01-01T12:00:00")), std::nullopt);
    EXPECT_EQ(iso(f->parse_timestamp("15/Mar/2024:10:22:31 +0000")), std::nullopt);
}

// A line's leading time, for the lines that no pattern reads: RFC 3339 or a layout, never a
// bare number.
TEST(FormatTimestamp, LeadingTimeOfALineIsRfc3339OrALayout) {
    // A compiled-in format is used so that RFC 3339 and several layouts stand side by side, with
    // no reference given, since each time in the table has its year.
    const auto& java = *testing::builtin("java_log");
    // "1710498151" alone would pass as epoch seconds in parse_timestamp. At the start of a line a
    // number can be anything, so it gives no time here. The row with "+0100" takes 28 bytes: a
    // reading that ended after ".250" would not be followed by white space.
    const std::tuple<const char*, std::size_t, std::optional<std::string>> cases[] = {
        {"2024-03-15T10:22:31Z [main] up", 20, "2024-03-15T10:22:31Z"},  // RFC 3339, which no layout reads
        {"2024-03-15 10:22:31.250 [main] up", 23, "2024-03-15T10:22:31.250Z"},
        {"2024-03-15 10:22:31.250+0100 up", 28, "2024-03-15T09:22:31.250Z"},
        {"1710498151 up", 0, kNone},
        {"\tat com.example.Main.main(Main.java:7)", 0, kNone},
    };
    for (const auto& [text, length, expected] : cases) {
        SCOPED_TRACE(text);
        const auto read = java.parse_leading_timestamp(text);
        expect_reading(read, length, expected);
    }
}

TEST(FormatTimestamp, CompiledInLayoutsThroughTheirFormats) {
    // The two syslog texts without a year give nothing because no reference is passed. The third
    // is read although it ends in "Z", and the Apache row with "Sat" is refused because 15 March
    // 2024 was a Friday.
    const std::tuple<const char*, const char*, std::optional<std::string>> cases[] = {
        {"access_log", "15/Mar/2024:10:22:31 +0000", "2024-03-15T10:22:31Z"},
        {"access_log", "15/Mar/2024 10:22:37", "2024-03-15T10:22:37Z"},
        {"apache_error_log", "Fri Mar 15 10:22:31.123456 2024", "2024-03-15T10:22:31.123456Z"},
        {"apache_error_log", "Sun Mar  3 06:25:01 2013", "2013-03-03T06:25:01Z"},
        {"apache_error_log", "Sat Mar 15 10:22:31 2024", std::nullopt},
        {"syslog", "Mar 15 10:22:31", std::nullopt},
        {"syslog", "Mar  5 08:01:02", std::nullopt},
        {"syslog", "2024-03-15T10:22:31.003Z", "2024-03-15T10:22:31.003Z"},
        {"nginx_error_log", "2024/03/15 10:22:31", "2024-03-15T10:22:31Z"},
        {"docker_compose", "2024-03-15T10:22:31.123456789Z", "2024-03-15T10:22:31.123456789Z"},
        {"java_log", "2024-03-15 10:22:32.456", "2024-03-15T10:22:32.456Z"},
        {"java_log", "2024-03-15T10:22:31,123", "2024-03-15T10:22:31.123Z"},
        {"env_logger", "2024-03-15 10:22:34", "2024-03-15T10:22:34Z"},
        {"ecs", "2024-03-15T10:22:31.123", "2024-03-15T10:22:31.123Z"},
    };
    for (const auto& [name, text, expected] : cases) {
        SCOPED_TRACE(std::string(name) + " <- \"" + text + "\"");
        EXPECT_EQ(iso(testing::builtin(name)->parse_timestamp(text)), expected);
    }
}

// Every kind of line hands the reference to its format's layouts.
TEST(FormatTimestamp, YearlessLayoutsOfEveryKindReadAgainstTheReference) {
    // Early January is chosen because the year must then come out as the one before the
    // reference's. A reading that simply took the reference's year would give 2025-12-31.
    const auto reference = parser::parse_rfc3339("2025-01-02T08:00:00Z");
    // The three formats stand for three ways to split a line: by a pattern, as JSON and as logfmt.
    // Each has to pass the reference on by its own path.
    const std::pair<testing::FormatPtr, const char*> cases[] = {
        {testing::builtin("syslog"), "Dec 31 23:59:59 web-1 cron[7]: rotated"},
        {format_with_layouts(R"(["%b %e %H:%M:%S"])"), R"({"time":"Dec 31 23:59:59","msg":"rotated"})"},
        {format_from_json(R"({"f": {"file-type": "logfmt", "timestamp-format": ["%b %e %H:%M:%S"]}})"),
         R"(time="Dec 31 23:59:59" msg=rotated)"},
    };
    for (const auto& [format, line] : cases) {
        SCOPED_TRACE(line);
        // The time is read alone first, so that a failure tells a layout that cannot read it from
        // a line whose reference got lost on the way.
        EXPECT_EQ(iso(format->parse_timestamp("Dec 31 23:59:59", reference)), "2024-12-31T23:59:59Z");
        const auto entry = parser::parse_line(line, base::Uuid::nil(), 1, *format, reference);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(iso(entry->timestamp), "2024-12-31T23:59:59Z");
        // The bare message shows that the line was split by its format. A syslog line that is only
        // read by its leading time would keep the host and the tag in the message.
        EXPECT_EQ(entry->message, "rotated");
    }
}

TEST(FormatTimestamp, EpochNumbers) {
    const auto f = format_with_layouts(R"(["%+"])");
    // Numbers above 10^12 count as milliseconds and the others as seconds. 1700000000123 is
    // 1700000000 s and 123 ms, while 1000000000000.5 is just over the limit, so it is 10^12 ms, or
    // 10^9 s, with its half millisecond dropped. In seconds the value is cut to whole milliseconds
    // toward zero and then split with the second floored: -1.5 is -1500 ms, held as -2 s plus
    // 500,000,000 ns, and -0.0004 becomes plain 0.
    const std::pair<const char*, Timestamp> cases[] = {
        {"1700000000", {1'700'000'000, 0}},
        {"1700000000123", {1'700'000'000, 123'000'000}},
        {"1700000000123.9", {1'700'000'000, 123'000'000}},  // the fraction of a millisecond is dropped
        {"1000000000000", {1'000'000'000'000, 0}},           // exactly 10^12 counts as seconds
        {"1000000000001", {1'000'000'000, 1'000'000}},
        {"1000000000000.5", {1'000'000'000, 0}},
        // Seconds keep their milliseconds; what is finer goes, toward zero.
        {"1700000000.9", {1'700'000'000, 900'000'000}},
        {"1716723772.6014807", {1'716'723'772, 601'000'000}},
        {"1700000000.123", {1'700'000'000, 123'000'000}},
        {"1700000000.0009", {1'700'000'000, 0}},
        {"-1", {-1, 0}},
        {"-1.5", {-2, 500'000'000}},  // toward zero, not down: 1.5 s before 1970
        {"-0.9", {-1, 100'000'000}},
        {"-0.0004", {0, 0}},
        {"0", {0, 0}},
        {"+1700000000", {1'700'000'000, 0}},
        {"1.7e9", {1'700'000'000, 0}},
        {"1e3", {1000, 0}},
        {".5", {0, 500'000'000}},
        {"1.7000000001e9", {1'700'000'000, 100'000'000}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(std::string("\"") + text + "\"");
        // Seconds and nanoseconds are compared directly, as 10^12 seconds lies beyond the year
        // 9999 and has no place in the four-digit years of RFC 3339.
        EXPECT_EQ(f->parse_timestamp(text), std::optional<Timestamp>(expected));
    }
    EXPECT_EQ(iso(f->parse_timestamp("1700000000")), "2023-11-14T22:13:20Z");
    EXPECT_EQ(iso(f->parse_timestamp("-1")), "1969-12-31T23:59:59Z");
}

TEST(FormatTimestamp, NumbersThatAreNoInstantGiveNothing) {
    const auto f = format_with_layouts(R"(["%+"])");
    // strtod would accept "inf", "nan" and "0x10", so the number reading has to be stricter than
    // that. 9.2e18 still fits a signed 64-bit integer, whose limit is about 9.22e18, and 9.3e18
    // does not, so both sides of that edge are tried. 9e15 counts as milliseconds and still lies
    // some 285,000 years ahead. -9e12 is taken as seconds, equally far back; as milliseconds it
    // would be a time in 1684.
    const char* cases[] = {
        "inf", "-inf", "infinity", "nan", "NaN", "1e400", "-1e400",
        // Beyond what an instant holds, and beyond 64-bit integers: no conversion may overflow.
        "9.2e18", "9.3e18", "1e19", "18446744073709551616", "1e300", "1.7976931348623157e308",
        "-9.2e18", "-9.3e18", "-1e19", "-1e300", "-1.7976931348623157e308",
        "9e15", "1e17", "-9e12",
        // Not numbers.
        "0x10", "1_000", "1e", "e5", "-", "+", "++1", "+-1", "1 2", "12abc", "1700000000s",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(std::string("\"") + text + "\"");
        EXPECT_EQ(iso(f->parse_timestamp(text)), std::nullopt);
    }
}

TEST(FormatTimestamp, EpochFromDoubleAtTheEdges) {
    // Turning an infinity, a NaN or a double that is too large into an integer is undefined in
    // C++, so these must be refused before the conversion.
    EXPECT_FALSE(parser::epoch_from_double(std::numeric_limits<double>::infinity()).has_value());
    EXPECT_FALSE(parser::epoch_from_double(-std::numeric_limits<double>::infinity()).has_value());
    EXPECT_FALSE(parser::epoch_from_double(std::numeric_limits<double>::quiet_NaN()).has_value());
    EXPECT_FALSE(parser::epoch_from_double(std::numeric_limits<double>::max()).has_value());
    EXPECT_FALSE(parser::epoch_from_double(std::numeric_limits<double>::lowest()).has_value());
    // The smallest positive double is far below a millisecond, so it is cut to the start of 1970
    // and still counts as an instant.
    EXPECT_EQ(parser::epoch_from_double(std::numeric_limits<double>::denorm_min()), std::optional<Timestamp>(Timestamp{}));
    EXPECT_EQ(parser::epoch_from_double(1e12), std::optional<Timestamp>(Timestamp{1'000'000'000'000, 0}));
    // The next double above 10^12 is only about 0.0001 larger, and that is enough to make it
    // milliseconds. The result drops from 10^12 to 10^9 seconds, which fixes the limit to the
    // exact value.
    EXPECT_EQ(parser::epoch_from_double(std::nextafter(1e12, 2e12)),
              std::optional<Timestamp>(Timestamp{1'000'000'000, 0}));
}

}  // namespace
}  // namespace trawlex
