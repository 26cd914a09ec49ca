// Memory and speed of the global index at millions of entries (no file I/O): appends through
// the batch appender in file order (ascending, two interleaved time ranges, a clock step back,
// two interleaved sources), RSS per entry with one and four views, and the operations the page
// repeats: a window, a seq lookup, a histogram, a filter change.
//
//   storage_bench [entries]   (default 10000000)
//
// Entries are made ahead, 100000 at a time, outside the timed appends; CPU times are this
// thread's own (user, and system for the kernel's page zeroing).

#include "ingest/batch.hpp"
#include "storage/global_index.hpp"
#include "storage/shared_index.hpp"
#include "process_status.hpp"
#include "timing.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace trawlex;
using Clock = std::chrono::steady_clock;

namespace {

long rss_bytes() { return bench::status_kib("VmRSS:") * 1024; }

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Cpu {
    double user_ms = 0;
    double sys_ms = 0;
};

Cpu thread_cpu() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return Cpu{ms(u.ru_utime), ms(u.ru_stime)};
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

constexpr std::int64_t kBase = 1'700'000'000'000;

// The timestamp of entry j of n in each shape of a file.
using TimeOf = std::function<std::int64_t(std::uint64_t j, std::uint64_t n)>;

// Four entries a millisecond, ascending.
std::int64_t ascending(std::uint64_t j, std::uint64_t) { return kBase + static_cast<std::int64_t>(j / 4); }

// Two logs merged line by line whose clocks are an hour apart: every batch spans both ranges.
std::int64_t two_ranges(std::uint64_t j, std::uint64_t) {
    return kBase + static_cast<std::int64_t>(j / 4) + (j % 2 == 1 ? 3'600'000 : 0);
}

// Half-way the clock steps back to the middle of what came before: the rest lands among the
// entries already there, then runs past them.
std::int64_t clock_step(std::uint64_t j, std::uint64_t n) {
    if (j < n / 2) return ascending(j, n);
    return kBase + static_cast<std::int64_t>((j - n / 2) / 4 + n / 16);
}

struct Fill {
    double wall_ms = 0;  // of the appends only
    Cpu cpu;
    // The appender's steps: the batch sorted and stored, segments made ready (both without
    // the lock), and the locked append.
    double prepare_ms = 0, reserve_ms = 0, locked_ms = 0;
};

// One source in file order through the batch appender, as a file's read hands it over.
Fill fill(storage::SharedIndex& index, std::uint64_t n, std::size_t batch_size, const TimeOf& time_of) {
    std::mt19937_64 rng(1);
    Fill out;
    constexpr std::uint64_t kGroup = 100'000;
    std::vector<std::vector<types::IndexEntry>> batches;
    for (std::uint64_t g = 0; g < n; g += kGroup) {
        batches.clear();
        for (std::uint64_t i = g; i < std::min(n, g + kGroup); i += batch_size) {
            auto& batch = batches.emplace_back();
            const std::uint64_t end = std::min({n, g + kGroup, i + batch_size});
            batch.reserve(end - i);
            for (std::uint64_t j = i; j < end; ++j) batch.push_back(make(1, j, time_of(j, n), j * 120, rng));
        }
        const Cpu cpu = thread_cpu();
        const auto start = Clock::now();
        for (auto& batch : batches) {
            auto t0 = Clock::now();
            const storage::PreparedBatch prepared = ingest::BatchAppender::prepare(std::move(batch));
            auto t1 = Clock::now();
            index.reserve_room(prepared.size());
            auto t2 = Clock::now();
            index.lock()->push_prepared(prepared);
            auto t3 = Clock::now();
            out.prepare_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
            out.reserve_ms += std::chrono::duration<double, std::milli>(t2 - t1).count();
            out.locked_ms += std::chrono::duration<double, std::milli>(t3 - t2).count();
        }
        out.wall_ms += ms_since(start);
        const Cpu after = thread_cpu();
        out.cpu.user_ms += after.user_ms - cpu.user_ms;
        out.cpu.sys_ms += after.sys_ms - cpu.sys_ms;
    }
    return out;
}

// Two sources whose batches of 100 alternate, seqs interleaved and timestamps overlapping, as
// two streams read at the same time.
Fill fill_interleaved(storage::SharedIndex& index, std::uint64_t n) {
    std::mt19937_64 rng(2);
    Fill out;
    constexpr std::uint64_t kGroup = 100'000;
    std::vector<std::vector<types::IndexEntry>> batches;
    for (std::uint64_t g = 0; g < n; g += kGroup) {
        batches.clear();
        for (std::uint64_t i = g; i < std::min(n, g + kGroup); i += 200) {
            batches.resize(batches.size() + 2);
            auto& a = batches[batches.size() - 2];
            auto& b = batches.back();
            for (std::uint64_t j = i; j < std::min({n, g + kGroup, i + 200}); ++j) {
                const std::int64_t ts = kBase + static_cast<std::int64_t>(j / 4) + static_cast<std::int64_t>(rng() % 40);
                (j % 2 == 0 ? a : b).push_back(make(j % 2 == 0 ? 1 : 2, j, ts, (j / 2) * 120, rng));
            }
        }
        const Cpu cpu = thread_cpu();
        const auto start = Clock::now();
        for (auto& batch : batches) (void)ingest::BatchAppender::append_entries(std::move(batch), index);
        out.wall_ms += ms_since(start);
        const Cpu after = thread_cpu();
        out.cpu.user_ms += after.user_ms - cpu.user_ms;
        out.cpu.sys_ms += after.sys_ms - cpu.sys_ms;
    }
    return out;
}

void print_fill(const char* name, const Fill& f, std::uint64_t n) {
    std::printf("append, %-28s %7.0f ms  %6.1f M entries/s  (CPU user %5.0f ms, sys %5.0f ms)\n", name, f.wall_ms,
                n / f.wall_ms / 1000, f.cpu.user_ms, f.cpu.sys_ms);
    if (f.locked_ms > 0)
        std::printf("        prepare %5.0f ms, segments ahead %5.0f ms, locked %5.0f ms (%.1f M entries/s)\n",
                    f.prepare_ms, f.reserve_ms, f.locked_ms, n / f.locked_ms / 1000);
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000'000;
    std::printf("entries: %llu\n", static_cast<unsigned long long>(n));

    {
        const long before = rss_bytes();
        storage::SharedIndex shared;
        const Fill f = fill(shared, n, 1000, ascending);
        const long one_view = rss_bytes() - before;
        print_fill("ascending, batches of 1000:", f, n);
        std::printf("RSS, 1 view:               %8.1f bytes/entry\n", static_cast<double>(one_view) / n);

        auto locked = shared.lock();
        storage::GlobalIndex& index = *locked;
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
        index.set_timestamp_filter(kBase + static_cast<std::int64_t>(n / 8), std::nullopt);
        std::printf("RSS, 4 views (3 filtered): %8.1f bytes/entry (the 3 filtered views add %.1f)\n",
                    static_cast<double>(rss_bytes() - before) / n,
                    static_cast<double>(rss_bytes() - before_views) / n);
    }
    {
        storage::SharedIndex shared;
        print_fill("ascending, batches of 100000:", fill(shared, n, 100'000, ascending), n);
    }
    {
        storage::SharedIndex shared;
        print_fill("two time ranges, by 1000:", fill(shared, n, 1000, two_ranges), n);
    }
    {
        storage::SharedIndex shared;
        print_fill("clock step back, by 1000:", fill(shared, n, 1000, clock_step), n);
    }
    {
        storage::SharedIndex shared;
        const Fill f = fill_interleaved(shared, n);
        print_fill("two interleaved sources:", f, n);
        auto locked = shared.lock();
        std::mt19937_64 rng(6);
        std::vector<std::uint64_t> seqs(500);
        const double lookups = bench::median_ms(201, [&](int) {
            for (auto& s : seqs) s = rng() % n;
            (void)locked->index().get_by_seqs(seqs);
        });
        std::printf("get_by_seqs(500), interleaved: %.3f ms median\n", lookups);
    }
    return 0;
}
