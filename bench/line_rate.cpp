// Prints realistic log lines at an exact rate until a stop file appears: an ISO timestamp of now,
// a level and a service's message with a few key=value fields, one line per 1/RATE s on absolute
// deadlines (no drift). Linked statically, so it also runs inside a bare container image.
// Usage: line_rate <lines per second> <stop file> [name]
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::int64_t kNanos = 1'000'000'000;

// Times are handled as one count of nanoseconds, so that deadlines can be added and compared as
// plain integers.
std::int64_t nanos(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * kNanos + t.tv_nsec; }

// Splits a count that is not negative: 2500000000 becomes 2 s and 500000000 ns, which keeps
// tv_nsec below a second as clock_nanosleep requires.
timespec from_nanos(std::int64_t n) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(n / kNanos);
    t.tv_nsec = static_cast<long>(n % kNanos);
    return t;
}

// A small deterministic generator: equal runs print equal texts.
std::uint64_t next(std::uint64_t& state) {
    // Xorshift steps. Zero maps to itself, so the state has to be nonzero for the sequence to
    // vary.
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

// Weights per thousand: 60 % INFO, 25 % DEBUG, 10 % WARN, 4.5 % ERROR and 0.5 % TRACE.
const char* level(std::uint64_t r) {
    const unsigned p = r % 1000;
    if (p < 600) return "INFO";
    if (p < 850) return "DEBUG";
    if (p < 950) return "WARN";
    if (p < 995) return "ERROR";
    return "TRACE";
}

constexpr const char* kMessages[] = {
    "request handled", "cache miss, loading from store", "retrying upstream call", "connection pool exhausted",
    "user session refreshed", "payload validated", "slow query detected", "job scheduled", "upstream timed out",
    "config reloaded",
};
constexpr const char* kPaths[] = {"/api/items", "/api/users", "/api/orders", "/health", "/api/search"};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <lines per second> <stop file> [name]\n", argv[0]);
        return 2;
    }
    const double rate = std::strtod(argv[1], nullptr);
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. Text
    // that is not a number parses as 0 and is refused as well.
    if (!(rate > 0 && rate <= 1e6)) {
        std::fprintf(stderr, "not a rate: %s\n", argv[1]);
        return 2;
    }
    const std::string stop = argv[2];
    const char* name = argc > 3 ? argv[3] : "svc";
    // 400 lines per second give a step of 2500000 ns; the highest rate allowed gives 1000 ns.
    const auto step = static_cast<std::int64_t>(static_cast<double>(kNanos) / rate);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    // Mixes the name into the seed, so that processes with different names print different texts.
    // The cast gives bytes above 127 the same value whether char is signed or not.
    for (const char* c = name; *c; ++c) state = state * 131 + static_cast<unsigned char>(*c);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::int64_t deadline = nanos(now);
    std::int64_t next_stop_check = deadline;
    char line[512];
    for (std::uint64_t i = 1;; ++i) {
        // Due on the first pass, so a stop file that already exists ends the run before any
        // output. After that it is looked for once per 0.1 s of schedule: every 100th line at 1000
        // lines per second, every line at 10 or fewer.
        if (deadline >= next_stop_check) {
            struct stat st{};
            if (stat(stop.c_str(), &st) == 0) return 0;
            next_stop_check = deadline + kNanos / 10;
        }
        timespec wall{};
        // The printed time comes from the wall clock and the pacing from the monotonic one, so
        // setting the system clock does not disturb the rate.
        clock_gettime(CLOCK_REALTIME, &wall);
        tm utc{};
        gmtime_r(&wall.tv_sec, &utc);
        // One draw supplies most fields through different shifts; the request id takes a second
        // one.
        const std::uint64_t r = next(state);
        const int n = std::snprintf(
            line, sizeof line,
            "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ %-5s [%s-worker-%u] %s path=%s/%u status=%u duration_ms=%u "
            "request_id=%016llx seq=%llu\n",
            utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
            wall.tv_nsec / 1'000'000, level(r), name, static_cast<unsigned>(r >> 8) % 8,
            kMessages[(r >> 12) % (sizeof kMessages / sizeof *kMessages)],
            kPaths[(r >> 20) % (sizeof kPaths / sizeof *kPaths)], static_cast<unsigned>(r >> 24) % 10000,
            (r >> 40) % 10 == 0 ? 500u : 200u, static_cast<unsigned>(r >> 44) % 900 + 1,
            static_cast<unsigned long long>(next(state)), static_cast<unsigned long long>(i));
        // write may take only part of the line, so the loop goes on from off until all n bytes are
        // out.
        for (int off = 0; off < n;) {
            const ssize_t w = write(STDOUT_FILENO, line + off, static_cast<std::size_t>(n - off));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return 1;  // the reader went away
            off += static_cast<int>(w);
        }
        // Counted from the previous deadline, not from now. After a delay the deadlines lie in the
        // past, the sleeps return at once and the missed lines follow without pause until the
        // schedule is met.
        deadline += step;
        const timespec until = from_nanos(deadline);
        // The deadline is absolute, so a sleep cut short by a signal is simply repeated with the
        // same value.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
    }
}
