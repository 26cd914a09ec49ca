/*
 * Builds synthetic log lines in memory from a seeded random generator and a calendar clock. Each
 * call to generate_lines starts a new Gen from the seed and picks a template by format name; the
 * template takes its fields from Gen in turn, so a draw added or dropped changes the random fields
 * that follow. Time does not come from the random state: it is computed from the line's index,
 * counted from `first`, which is how a file can be produced in several calls. A caller that wants
 * different text in each of those calls has to pass different seeds.
 */
#include "line_generators.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <iterator>
#include <random>
#include <stdexcept>

namespace trawlex::bench {

namespace {

// Repeated entries are weights: with a uniform draw, half the lines are info and a sixth each
// debug, warn and error.
constexpr std::array kLevels = {"info", "info", "info", "debug", "warn", "error"};
// ERROR has to stay last: java_trace draws from the first five entries only, to keep it out of
// lines without a trace.
constexpr std::array kUpperLevels = {"INFO", "INFO", "INFO", "DEBUG", "WARN", "ERROR"};
// Plain lowercase words without quotes or backslashes, so the JSON and logfmt templates can put
// them between quotes unescaped.
constexpr std::array kWords = {"request", "completed", "user", "session", "cache", "miss", "timeout", "retrying",
                               "connection", "established", "payload", "accepted", "order", "shipped", "disk",
                               "usage", "above", "threshold", "query", "slow"};
constexpr std::array kExceptions = {"IllegalStateException", "NullPointerException", "IllegalArgumentException",
                                    "UnsupportedOperationException"};
constexpr std::array kPaths = {"/api/v1/orders", "/api/v1/users/42", "/static/app.js", "/healthz", "/login",
                               "/api/v2/search?q=logs"};

// Indexed by month - 1, as the calendar's months start at 1.
constexpr std::array kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct Clock {
    int year;
    unsigned month, day, hour, minute, second;
};

// The wall clock `seconds` after 2026-03-15T10:00:00Z.
Clock clock_at(std::size_t seconds) {
    using namespace std::chrono;
    // Whole days and the time of day are split by flooring to days, so midnight, month ends and
    // leap days need no code of their own. For example, 50400 seconds is 14 hours after the start
    // and gives 2026-03-16 00:00:00.
    const auto start = sys_days{year{2026} / March / 15} + hours{10};
    const auto t = start + std::chrono::seconds{static_cast<std::int64_t>(seconds)};
    const auto day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss hms{t - day};
    return {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
            static_cast<unsigned>(hms.hours().count()), static_cast<unsigned>(hms.minutes().count()),
            static_cast<unsigned>(hms.seconds().count())};
}

// An aggregate: generate_lines fills rng and millis by position, so their order matters.
struct Gen {
    std::mt19937_64 rng;
    Millis millis;
    // A value from 0 to bound - 1, at the cost of one draw whatever the bound. The bound must not
    // be 0.
    std::uint64_t n(std::uint64_t bound) { return rng() % bound; }
    std::string words(int count) {
        std::string out;
        for (int i = 0; i < count; ++i) {
            if (i) out.push_back(' ');
            out += kWords[n(kWords.size())];
        }
        return out;
    }
    // 2026-03-15T10:00:00Z plus a tenth of a second per line, with random milliseconds. The date comes from
    // the calendar, so files of any length hold only real dates. Either way one random draw, so the
    // rest of the line is the same.
    std::string iso(std::size_t i, char sep = 'T', bool zulu = true) {
        const Clock c = clock_at(i / 10);
        const std::uint64_t ms = millis == Millis::ordered ? (i % 10) * 100 + n(100) : n(1000);
        return fmt::format("{:04}-{:02}-{:02}{}{:02}:{:02}:{:02}.{:03}{}", c.year, c.month, c.day, sep, c.hour,
                           c.minute, c.second, ms, zulu ? "Z" : "");
    }
};

}  // namespace

// The format name is compared inside the loop, so an unknown one throws only when at least one
// line is asked for.
std::vector<std::string> generate_lines(const std::string& format, std::size_t count, std::uint64_t seed,
                                        std::size_t first, Millis millis) {
    Gen g{std::mt19937_64(seed), millis};
    std::vector<std::string> out;
    out.reserve(count);
    for (std::size_t line = 0; line < count; ++line) {
        // Only the timestamp depends on i. With first = 100000 an ISO format starts 10000 seconds
        // in, at 12:46:40.
        const std::size_t i = first + line;
        if (format == "json_generic") {
            // Doubled braces are fmt's escape for a literal one. The request id is drawn below
            // 2^32, so it fits the eight hex digits.
            out.push_back(fmt::format(
                R"({{"timestamp":"{}","level":"{}","message":"{}","service":"checkout","request_id":"req-{:08x}","duration_ms":{}}})",
                g.iso(i), kLevels[g.n(kLevels.size())], g.words(4), g.n(1ULL << 32), g.n(2000)));
        } else if (format == "logfmt") {
            out.push_back(fmt::format(R"(ts={} level={} msg="{}" service=checkout request_id=req-{:08x} latency={}ms)",
                                      g.iso(i), kLevels[g.n(kLevels.size())], g.words(3), g.n(1ULL << 32),
                                      g.n(900)));
        } else if (format == "java_log") {
            out.push_back(fmt::format("{} {:<5} [http-nio-8080-exec-{}] com.example.shop.{}Service - {} {}",
                                      g.iso(i, ' ', false), kUpperLevels[g.n(kUpperLevels.size())], g.n(10),
                                      kWords[g.n(kWords.size())], g.words(5), g.n(100000)));
        } else if (format == "java_trace") {
            // One entry in ten an error with a stack trace of 10 to 30 frames, a third of those
            // with a cause.
            const bool trace = g.n(10) == 0;
            // Only an entry with a trace is an ERROR here. The level is drawn only for the others,
            // so the two kinds use up different numbers of draws.
            std::string entry = fmt::format("{} {:<5} [http-nio-8080-exec-{}] com.example.shop.{}Service - {} {}",
                                            g.iso(i, ' ', false), trace ? "ERROR" : kUpperLevels[g.n(5)], g.n(10),
                                            kWords[g.n(kWords.size())], g.words(5), g.n(100000));
            if (trace) {
                fmt::format_to(std::back_inserter(entry), "\njava.lang.{}: {}", kExceptions[g.n(kExceptions.size())],
                               g.words(4));
                // Each frame draws its word once and uses it for both the class and the file name,
                // so the two agree.
                const auto frames = [&](std::uint64_t count) {
                    for (std::uint64_t f = 0; f < count; ++f) {
                        const char* word = kWords[g.n(kWords.size())];
                        fmt::format_to(std::back_inserter(entry),
                                       "\n\tat com.example.shop.{}Service.handle{}({}Service.java:{})", word, g.n(20),
                                       word, 10 + g.n(990));
                    }
                };
                // From 10 to 30 frames in all. With a cause they are split around it: 25 gives 12
                // frames, the cause, 13 frames and then "... 12 more".
                const std::uint64_t count = 10 + g.n(21);
                const bool cause = g.n(3) == 0;
                frames(cause ? count / 2 : count);
                if (cause) {
                    fmt::format_to(std::back_inserter(entry), "\nCaused by: java.io.IOException: {}", g.words(3));
                    frames(count - count / 2);
                    fmt::format_to(std::back_inserter(entry), "\n\t... {} more", count / 2);
                }
            }
            out.push_back(std::move(entry));
        } else if (format == "access_log") {
            const Clock c = clock_at(i);
            // The raw string needs its own delimiter because the user agent ends in a parenthesis
            // and a quote, which would close a plain one.
            out.push_back(fmt::format(
                R"line(10.0.{}.{} - - [{:02}/{}/{}:{:02}:{:02}:{:02} +0000] "GET {} HTTP/1.1" {} {} "https://example.com/" "Mozilla/5.0 (X11; Linux x86_64)")line",
                g.n(256), g.n(256), c.day, kMonths[c.month - 1], c.year, c.hour, c.minute, c.second,
                kPaths[g.n(kPaths.size())],
                std::array{200, 200, 200, 304, 404, 500}[g.n(6)], g.n(50000)));
        } else if (format == "syslog") {
            const Clock c = clock_at(i);
            // The day is padded with a space to two columns, so the first of April reads "Apr  1".
            // The year is not printed. As in access_log, each line is a second later.
            out.push_back(fmt::format("{} {:2} {:02}:{:02}:{:02} web-{} sshd[{}]: {} from 10.0.0.{} port {}",
                                      kMonths[c.month - 1], c.day, c.hour, c.minute, c.second, g.n(4), 1000 + g.n(9000), g.words(4),
                                      g.n(256), 1024 + g.n(60000)));
        } else if (format == "plaintext") {
            out.push_back(fmt::format("{} {} worker={} {}", g.iso(i, ' ', false), g.words(6), g.n(16), g.n(100000)));
        } else {
            throw std::invalid_argument("no generator for format " + format);
        }
    }
    return out;
}

}  // namespace trawlex::bench
