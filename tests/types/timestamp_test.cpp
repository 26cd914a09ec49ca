/*
 * Pins down the behaviour of Timestamp and its calendar helpers with tables of literal inputs and
 * expected results. A timestamp is a signed count of seconds from 1970 plus nanoseconds that
 * always count forward, so times before 1970 pair a negative second with a positive fraction. The
 * tests cover text output, checked construction from seconds or milliseconds, conversion back to
 * milliseconds, and the day-number arithmetic for civil dates. The tests share just the two range
 * limits and can run in any order.
 */
#include "types/timestamp.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace trawlex::types {
namespace {

constexpr std::int64_t kMinSeconds = -8334632851200;  // -262144-01-01T00:00:00Z
// This is the last whole second in range; a fraction of up to 999'999'999 ns on top of it is still
// accepted.
constexpr std::int64_t kMaxSeconds = 8210298412799;   // +262143-12-31T23:59:59Z

TEST(Timestamp, Rfc3339) {
    struct Case {
        std::int64_t seconds;
        std::uint32_t nanos;
        std::string text;
    };
    // The fraction is printed with 0, 3, 6 or 9 digits, the shortest group that loses nothing:
    // 120'000'000 ns gives .120, while 120'000'100 ns needs all nine. Years outside 0000 to 9999
    // carry a sign, and year 0 exists, so the second before it falls in -0001.
    const std::vector<Case> cases = {
        {1705314600, 0, "2024-01-15T10:30:00Z"},
        {1705314600, 120'000'000, "2024-01-15T10:30:00.120Z"},
        {1705314600, 1'000, "2024-01-15T10:30:00.000001Z"},
        {1705314600, 1, "2024-01-15T10:30:00.000000001Z"},
        {1705314600, 500'000'000, "2024-01-15T10:30:00.500Z"},
        {1705314600, 123'456'000, "2024-01-15T10:30:00.123456Z"},
        {1705314600, 120'000'100, "2024-01-15T10:30:00.120000100Z"},
        {1705314600, 999'999'999, "2024-01-15T10:30:00.999999999Z"},
        {0, 0, "1970-01-01T00:00:00Z"},
        {-1, 0, "1969-12-31T23:59:59Z"},
        {-1, 500'000'000, "1969-12-31T23:59:59.500Z"},
        {-86400, 0, "1969-12-31T00:00:00Z"},
        {-86401, 0, "1969-12-30T23:59:59Z"},
        {-2208988800, 0, "1900-01-01T00:00:00Z"},
        {951782400, 0, "2000-02-29T00:00:00Z"},
        {1709251199, 0, "2024-02-29T23:59:59Z"},
        {-62167219200, 0, "0000-01-01T00:00:00Z"},
        {253402300799, 0, "9999-12-31T23:59:59Z"},
        {253402300800, 0, "+10000-01-01T00:00:00Z"},
        {-62167219201, 0, "-0001-12-31T23:59:59Z"},
        {kMinSeconds, 0, "-262144-01-01T00:00:00Z"},
        {kMaxSeconds, 999'999'999, "+262143-12-31T23:59:59.999999999Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_rfc3339(Timestamp{c.seconds, c.nanos}), c.text) << c.seconds << " s " << c.nanos << " ns";
    }
    // Appending must keep the text already in the string.
    std::string out = "at ";
    append_rfc3339(out, Timestamp{0, 0});
    EXPECT_EQ(out, "at 1970-01-01T00:00:00Z");
}

TEST(Timestamp, FromSecondsKeepsToTheRepresentableYears) {
    EXPECT_EQ(min_timestamp_seconds(), kMinSeconds);
    EXPECT_EQ(max_timestamp_seconds(), kMaxSeconds);
    struct Case {
        std::int64_t seconds;
        std::uint32_t nanos;
        bool ok;
    };
    // Seconds are checked against the range whatever the nanos are: kMinSeconds - 1 with
    // 999'999'999 ns is a single nanosecond too early and is still refused. Nanos must stay below
    // one full second and are not carried over.
    const std::vector<Case> cases = {
        {0, 0, true},
        {-1, 999'999'999, true},
        {kMinSeconds, 0, true},
        {kMinSeconds - 1, 999'999'999, false},
        {kMaxSeconds, 999'999'999, true},
        {kMaxSeconds + 1, 0, false},
        {0, 1'000'000'000, false},
        {std::numeric_limits<std::int64_t>::min(), 0, false},
        {std::numeric_limits<std::int64_t>::max(), 0, false},
    };
    for (const auto& c : cases) {
        const auto ts = Timestamp::from_seconds(c.seconds, c.nanos);
        // The assertion ends the test on a mismatch, so the dereference below is reached only when
        // presence matches the table.
        ASSERT_EQ(ts.has_value(), c.ok) << c.seconds << " s " << c.nanos << " ns";
        if (ts) {
            // The extra parentheses keep the macro from splitting its arguments at the comma
            // inside the braces.
            EXPECT_EQ(*ts, (Timestamp{c.seconds, c.nanos}));
        }
    }
}

TEST(Timestamp, FromMillisFloorsIntoSecondsAndBack) {
    struct Case {
        std::int64_t millis;
        std::optional<Timestamp> ts;
    };
    // Division rounds down, not towards zero, which keeps nanos non-negative: -1 ms becomes second
    // -1 plus 999 ms, and -1001 ms becomes second -2 plus 999 ms. The limits times 1000 still fit
    // in 64 bits.
    const std::vector<Case> cases = {
        {0, Timestamp{0, 0}},
        {1, Timestamp{0, 1'000'000}},
        {-1, Timestamp{-1, 999'000'000}},
        {-999, Timestamp{-1, 1'000'000}},
        {-1000, Timestamp{-1, 0}},
        {-1001, Timestamp{-2, 999'000'000}},
        {1705314600120, Timestamp{1705314600, 120'000'000}},
        {-2208988800500, Timestamp{-2208988801, 500'000'000}},
        {kMinSeconds * 1000, Timestamp{kMinSeconds, 0}},
        {kMinSeconds * 1000 - 1, std::nullopt},
        {kMaxSeconds * 1000 + 999, Timestamp{kMaxSeconds, 999'000'000}},
        {kMaxSeconds * 1000 + 1000, std::nullopt},
        {std::numeric_limits<std::int64_t>::min(), std::nullopt},
        {std::numeric_limits<std::int64_t>::max(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.millis);
        const auto ts = Timestamp::from_millis(c.millis);
        ASSERT_EQ(ts.has_value(), c.ts.has_value());
        if (!ts) continue;
        EXPECT_EQ(*ts, *c.ts);
        // Whole milliseconds must survive the round trip exactly.
        EXPECT_EQ(ts->to_millis(), c.millis);
    }
}

TEST(Timestamp, ToMillisDropsSubMillisecondsTowardsThePast) {
    // Dropping the sub-millisecond part of the forward-counting nanos rounds down for negative
    // times too: {-2, 1} is -2000 + 0 = -2000, and {-1, 999'999'999} is -1000 + 999 = -1.
    const std::vector<std::pair<Timestamp, std::int64_t>> cases = {
        {{0, 999'999}, 0},
        {{1, 1'999'999}, 1001},
        {{-1, 500'000'000}, -500},
        {{-1, 999'999'999}, -1},
        {{-2, 1}, -2000},
        {{-1705314600, 120'000'000}, -1705314599880},
    };
    for (const auto& [ts, millis] : cases) {
        EXPECT_EQ(ts.to_millis(), millis) << ts.seconds << " s " << ts.nanos << " ns";
    }
}

TEST(Timestamp, CivilCalendar) {
    struct Case {
        std::int64_t year;
        unsigned month, day;
        std::int64_t days;
    };
    // Days count from 1970-01-01 as day 0, and each row is checked in both directions. Year 0 is a
    // leap year directly before year 1, hence 366 days between -719528 and -719162.
    const std::vector<Case> cases = {
        {1970, 1, 1, 0},         {1969, 12, 31, -1},     {2000, 2, 29, 11016}, {2000, 3, 1, 11017},
        {2024, 1, 15, 19737},    {1600, 3, 1, -135080},  {1, 1, 1, -719162},   {0, 1, 1, -719528},
        {-1, 12, 31, -719529},   {9999, 12, 31, 2932896},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.year << "-" << c.month << "-" << c.day);
        EXPECT_EQ(days_from_civil(c.year, c.month, c.day), c.days);
        const CivilDate d = civil_from_days(c.days);
        EXPECT_EQ(d.year, c.year);
        EXPECT_EQ(d.month, c.month);
        EXPECT_EQ(d.day, c.day);
    }
    // Century years are leap only when divisible by 400, so 2000 has 29 days in February and 1900
    // has 28; the same rule holds for negative years, as -4 and -100 show.
    const std::vector<std::tuple<std::int64_t, unsigned, unsigned>> month_lengths = {
        {2024, 2, 29}, {2023, 2, 28}, {1900, 2, 28}, {2000, 2, 29}, {-4, 2, 29}, {-100, 2, 28},
        {2023, 1, 31}, {2023, 4, 30}, {2023, 7, 31}, {2023, 8, 31}, {2023, 11, 30}, {2023, 12, 31},
    };
    for (const auto& [year, month, days] : month_lengths) {
        EXPECT_EQ(days_in_month(year, month), days) << year << "-" << month;
    }
}

}  // namespace
}  // namespace trawlex::types
