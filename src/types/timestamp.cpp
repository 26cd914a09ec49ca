/*
 * Converts between day counts, clock readings and civil dates, and prints instants as RFC 3339
 * text. Seconds are always rounded down, so that the nanoseconds and the time of day stay
 * non-negative before 1970 too.
 */
#include "types/timestamp.hpp"

#include <fmt/format.h>

#include <chrono>

namespace trawlex::types {

CivilDate civil_from_days(std::int64_t z) {
    // Moves day 0 to 0000-03-01, so that a leap day is the last day of its counted year. For
    // 19737: z is 739205, era 5, doe 8720, yoe 23, doy 320 and mp 10, which gives day 15, month 1
    // and, as January belongs to the next civil year, 2024.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<std::int64_t>(z - era * 146097);
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const auto d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const auto m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    return {y + (m <= 2), m, d};
}

unsigned days_in_month(std::int64_t year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? 29 : 28;
    }
    // The modulo keeps the index in the table: month 13 reads January's 31.
    return kDays[(month - 1) % 12];
}

Timestamp Timestamp::now() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    std::int64_t s = ns / 1'000'000'000;
    std::int64_t rem = ns % 1'000'000'000;
    // Division truncates toward zero, so -1 ns first gives 0 s and -1; this makes it -1 s and
    // 999'999'999.
    if (rem < 0) {
        rem += 1'000'000'000;
        --s;
    }
    return Timestamp{s, static_cast<std::uint32_t>(rem)};
}

std::optional<Timestamp> Timestamp::from_seconds(std::int64_t seconds, std::uint32_t nanos) {
    if (seconds < min_timestamp_seconds() || seconds > max_timestamp_seconds() || nanos >= 1'000'000'000) {
        return std::nullopt;
    }
    return Timestamp{seconds, nanos};
}

std::optional<Timestamp> Timestamp::from_millis(std::int64_t millis) {
    std::int64_t s = millis / 1000;
    std::int64_t ms = millis % 1000;
    // For example, -1500 becomes -2 s and 500 ms.
    if (ms < 0) {
        ms += 1000;
        --s;
    }
    return from_seconds(s, static_cast<std::uint32_t>(ms) * 1'000'000);
}

void append_rfc3339(std::string& out, Timestamp ts) {
    std::int64_t days = ts.seconds / 86400;
    std::int64_t secs = ts.seconds % 86400;
    // Second -1 becomes day -1 at 23:59:59.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    const CivilDate date = civil_from_days(days);
    if (date.year >= 0 && date.year <= 9999) {
        fmt::format_to(std::back_inserter(out), "{:04}", date.year);
    } else {
        // The width includes the sign: -1 prints as -0001.
        fmt::format_to(std::back_inserter(out), "{:+05}", date.year);
    }
    fmt::format_to(std::back_inserter(out), "-{:02}-{:02}T{:02}:{:02}:{:02}", date.month, date.day, secs / 3600,
                   secs / 60 % 60, secs % 60);
    if (ts.nanos != 0) {
        if (ts.nanos % 1'000'000 == 0) fmt::format_to(std::back_inserter(out), ".{:03}", ts.nanos / 1'000'000);
        else if (ts.nanos % 1000 == 0) fmt::format_to(std::back_inserter(out), ".{:06}", ts.nanos / 1000);
        else fmt::format_to(std::back_inserter(out), ".{:09}", ts.nanos);
    }
    out.push_back('Z');
}

std::string format_rfc3339(Timestamp ts) {
    std::string out;
    append_rfc3339(out, ts);
    return out;
}

}  // namespace trawlex::types
