// Memory and speed of the global index at millions of entries (no file I/O): appends from one
// source and from two interleaved ones, RSS per entry with one and four views, and the
// operations the page repeats: a window, a seq lookup, a histogram, a filter change.
//
//   storage_bench [entries]   (default 10000000)

#include "storage/global_index.hpp"
#include "timing.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace trawlex;
using Clock = std::chrono::steady_clock;

namespace {

long rss_bytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value * 1024;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}


base::Uuid source(std::uint8_t n) {
    base::Uuid u;
    u.bytes[0] = n;
    return u;
}

types::IndexEntry make(std::uint8_t src, std::uint64_t seq, std::int64_t ts, std::uint64_t offset, std::mt19937_64& rng) {
    types::IndexEntry e;
    e.source_id = source(src);
    e.seq = seq;
    e.timestamp_ms = ts;
    e.start_offset = offset;
    e.end_offset = offset + 120;
    e.signature = rng();
    const unsigned r = rng() % 100;
    e.level = r < 70 ? types::LogLevel::Info : r < 85 ? types::LogLevel::Debug : r < 95 ? types::LogLevel::Warn
                                                                                      : types::LogLevel::Error;
    return e;
}

// One source, batches of 1000 like a file's initial read; timestamps mostly ascending.
double fill_single(storage::GlobalIndex& index, std::uint64_t n) {
    std::mt19937_64 rng(1);
    std::vector<types::IndexEntry> batch;
    const auto start = Clock::now();
    for (std::uint64_t i = 0; i < n; i += batch.size()) {
        batch.clear();
        for (std::uint64_t j = i; j < std::min(n, i + 1000); ++j)
            batch.push_back(make(1, j, 1'700'000'000'000 + static_cast<std::int64_t>(j / 4), j * 120, rng));
        index.push_batch(batch);
    }
    return ms_since(start);
}

// Two sources whose batches of 100 alternate, seqs interleaved and timestamps overlapping, as
// two streams read at the same time.
double fill_interleaved(storage::GlobalIndex& index, std::uint64_t n) {
    std::mt19937_64 rng(2);
    std::vector<types::IndexEntry> a, b;
    const auto start = Clock::now();
    for (std::uint64_t i = 0; i < n; i += 200) {
        a.clear();
        b.clear();
        for (std::uint64_t j = i; j < std::min(n, i + 200); ++j) {
            const std::int64_t ts = 1'700'000'000'000 + static_cast<std::int64_t>(j / 4) + static_cast<std::int64_t>(rng() % 40);
            (j % 2 == 0 ? a : b).push_back(make(j % 2 == 0 ? 1 : 2, j, ts, (j / 2) * 120, rng));
        }
        index.push_batch(a);
        index.push_batch(b);
    }
    return ms_since(start);
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000'000;
    std::printf("entries: %llu\n", static_cast<unsigned long long>(n));

    double single_ms = 0;
    {
        const long before = rss_bytes();
        storage::GlobalIndex index;
        single_ms = fill_single(index, n);
        const long one_view = rss_bytes() - before;
        std::printf("append, one source:        %8.0f ms  (%.1f M entries/s)\n", single_ms, n / single_ms / 1000);
        std::printf("RSS, 1 view:               %8.1f bytes/entry\n", static_cast<double>(one_view) / n);

        index.switch_tab("default");
        const double window = bench::median_ms(1001, [&](int i) {
            (void)index.get_window_entries((static_cast<std::uint64_t>(i) * 7919) % (n - 100), 100);
        });
        std::mt19937_64 rng(5);
        std::vector<std::uint64_t> seqs(500);
        const double lookups = bench::median_ms(201, [&](int) {
            for (auto& s : seqs) s = rng() % n;
            (void)index.index().get_by_seqs(seqs);
        });
        const double histogram = bench::median_ms(51, [&](int) { (void)index.histogram_snapshot().count(80); });
        const double filter = bench::median_ms(5, [&](int i) {
            if (i % 2 == 0)
                index.set_filter({types::LogLevel::Error, types::LogLevel::Warn}, {});
            else
                index.set_filter({types::LogLevel::Info}, {});
        });
        index.set_filter({}, {});
        const double open_filter = bench::median_ms(3, [&](int) { index.set_filter({}, {}); });
        std::printf("get_window_entries(100):   %8.3f ms median\n", window);
        std::printf("get_by_seqs(500):          %8.3f ms median\n", lookups);
        std::printf("histogram(80):             %8.3f ms median\n", histogram);
        std::printf("level filter change:       %8.1f ms median (clearing it: %.1f ms)\n", filter, open_filter);

        const long before_views = rss_bytes();
        const char* tabs[] = {"errors", "info", "late"};
        for (const char* tab : tabs) index.create_tab(tab);
        index.switch_tab("errors");
        index.set_filter({types::LogLevel::Error}, {});
        index.switch_tab("info");
        index.set_filter({types::LogLevel::Info}, {});
        index.switch_tab("late");
        index.set_timestamp_filter(1'700'000'000'000 + static_cast<std::int64_t>(n / 8), std::nullopt);
        std::printf("RSS, 4 views (3 filtered): %8.1f bytes/entry (the 3 filtered views add %.1f)\n",
                    static_cast<double>(rss_bytes() - before) / n,
                    static_cast<double>(rss_bytes() - before_views) / n);
    }
    {
        storage::GlobalIndex index;
        const double ms = fill_interleaved(index, n);
        std::printf("append, two interleaved:   %8.0f ms  (%.2fx the single source)\n", ms, ms / single_ms);
        std::mt19937_64 rng(6);
        std::vector<std::uint64_t> seqs(500);
        const double lookups = bench::median_ms(201, [&](int) {
            for (auto& s : seqs) s = rng() % n;
            (void)index.index().get_by_seqs(seqs);
        });
        std::printf("get_by_seqs(500), interleaved: %.3f ms median\n", lookups);
    }
    return 0;
}
