/*
 * Parses an RFC 3339 date-time strictly from left to right: small helpers read fixed-width digits
 * and separators and move a shared position, and the first mismatch gives up with no value. The
 * checked fields are then turned into a day count, seconds and milliseconds in UTC. No locale or
 * time zone of the machine takes part.
 */
#include "sources/docker/docker_log_line.hpp"

namespace trawlex::sources::docker {

namespace {

// Reads exactly `n` digits at `pos`, advancing it.
std::optional<int> digits(std::string_view s, std::size_t& pos, std::size_t n) {
    // `pos` must not lie beyond the end, or the unsigned difference would wrap. On failure it
    // stays where it was.
    if (s.size() - pos < n) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    pos += n;
    return value;
}

// Accepts `a`, or `b` when one is given; '\0' stands for no alternative.
bool expect(std::string_view s, std::size_t& pos, char a, char b = '\0') {
    if (pos >= s.size() || (s[pos] != a && (b == '\0' || s[pos] != b))) return false;
    ++pos;
    return true;
}

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Indexes the table by month, so `m` must already be known to be 1 to 12.
    return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t days_from_civil(int y, int m, int d) {
    // Counts years from March, which puts the leap day last; January and February belong to the
    // year before. For 1970-01-01: y = 1969, era = 4, yoe = 369, doy = 306, doe = 135080, and 4 *
    // 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace

std::optional<std::int64_t> parse_rfc3339_ms(std::string_view s) {
    std::size_t pos = 0;
    const auto year = digits(s, pos, 4);
    if (!year || !expect(s, pos, '-')) return std::nullopt;
    const auto month = digits(s, pos, 2);
    if (!month || *month < 1 || *month > 12 || !expect(s, pos, '-')) return std::nullopt;
    const auto day = digits(s, pos, 2);
    // Needs the year and month first: 29 February passes for 2024 but not for 2100.
    if (!day || *day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;
    if (!expect(s, pos, 'T', 't')) return std::nullopt;
    const auto hour = digits(s, pos, 2);
    if (!hour || *hour > 23 || !expect(s, pos, ':')) return std::nullopt;
    const auto minute = digits(s, pos, 2);
    if (!minute || *minute > 59 || !expect(s, pos, ':')) return std::nullopt;
    const auto second = digits(s, pos, 2);
    if (!second || *second > 60) return std::nullopt;  // 60: a leap second

    int millis = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        const std::size_t start = pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            // Further digits are consumed but not counted, so ".695757998" gives 695 and nine or
            // more digits cannot overflow.
            if (pos - start < 3) millis = millis * 10 + (s[pos] - '0');
            ++pos;
        }
        if (pos == start) return std::nullopt;
        // Scales a short fraction up: ".5" goes 5, 50, 500.
        for (std::size_t n = pos - start; n < 3; ++n) millis *= 10;
    }

    int offset_minutes = 0;
    // Z means offset zero, already the initial value, so consuming the letter is all there is to
    // do.
    if (expect(s, pos, 'Z', 'z')) {
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        const int sign = s[pos] == '-' ? -1 : 1;
        ++pos;
        const auto oh = digits(s, pos, 2);
        if (!oh || *oh > 23 || !expect(s, pos, ':')) return std::nullopt;
        const auto om = digits(s, pos, 2);
        if (!om || *om > 59) return std::nullopt;
        offset_minutes = sign * (*oh * 60 + *om);
    } else {
        return std::nullopt;
    }
    // Text after the offset makes the whole string invalid.
    if (pos != s.size()) return std::nullopt;

    // The offset is subtracted to reach UTC: 05:33:10+05:30 becomes 00:03:10. A second of 60 runs
    // over into the next minute.
    const std::int64_t seconds = days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 +
                                 *second - offset_minutes * 60;
    return seconds * 1000 + millis;
}

}  // namespace trawlex::sources::docker
