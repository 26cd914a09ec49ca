#pragma once
// An instant in UTC as whole seconds since the Unix epoch plus nanoseconds, within the years
// -262144 to 262143.

#include <cstdint>
#include <optional>
#include <string>

namespace trawlex::types {

inline constexpr int kMinYear = -262144;
inline constexpr int kMaxYear = 262143;

struct Timestamp {
    std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z
    std::uint32_t nanos = 0;   // 0 .. 999'999'999

    static Timestamp now();
    // Nothing when the instant lies outside the representable years.
    static std::optional<Timestamp> from_seconds(std::int64_t seconds, std::uint32_t nanos = 0);
    static std::optional<Timestamp> from_millis(std::int64_t millis);

    std::int64_t to_millis() const { return seconds * 1000 + static_cast<std::int64_t>(nanos / 1'000'000); }

    friend bool operator==(const Timestamp&, const Timestamp&) = default;
    friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
};

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12, day 1-31).
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<std::int64_t>(y - era * 400);
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}
struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};
CivilDate civil_from_days(std::int64_t days);
unsigned days_in_month(std::int64_t year, unsigned month);

// The first and last representable second.
constexpr std::int64_t min_timestamp_seconds() { return days_from_civil(kMinYear, 1, 1) * 86400; }
constexpr std::int64_t max_timestamp_seconds() { return days_from_civil(kMaxYear, 12, 31) * 86400 + 86399; }

// RFC 3339 in UTC: 2024-01-15T10:30:00Z, with 3, 6 or 9 fraction digits only when needed.
// Years outside 0..9999 carry an explicit sign.
void append_rfc3339(std::string& out, Timestamp ts);
std::string format_rfc3339(Timestamp ts);

}  // namespace trawlex::types
