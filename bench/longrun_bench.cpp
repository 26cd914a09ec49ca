// A long run of live sources, shortened and reproducible: files being appended (file sources
// tailing them) and pipes fed by writer threads, interleaved, in small batches, while readers take
// index snapshots and drop them as the page's display window and the command line's queries do.
// Prints the RSS each live entry costs beside a static open of as many lines (in a child process
// forked first, so neither run inherits the other's heap), the time of a level filter change with
// the sources streaming, the query throughput over the live index, the idle CPU after the writers
// stop, the times of stopping and removing a source, and the RSS left after removing every source
// (and after malloc_trim, which tells how much of it is free memory glibc keeps).
//   longrun_bench [--entries N] [--files F] [--pipes P] [--batch B] [--rate LINES/S]
//                 [--idle-seconds S] [--format F] [--mode both|live|static] [--malloc-stats]
//                 [--exit-indexed]
// --exit-indexed ends the process once every live entry is indexed, without freeing anything, so
// that under heaptrack the "leaked" figures are the heap of the live index at its largest.
// The malloc arenas are capped as in the app (base/malloc_tuning.hpp); MALLOC_ARENA_MAX=8 in the
// environment measures with glibc's own limit (8 arenas a core) instead.
// Data and session files go to a temporary directory that is removed after.

#include "base/malloc_tuning.hpp"
#include "base/uuid.hpp"
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "search/search_service.hpp"
#include "sources/source_service.hpp"

#include "line_generators.hpp"
#include "process_status.hpp"
#include "service_bench.hpp"
#include "timing.hpp"
#include "unix_connect.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <malloc.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace trawlex;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

struct Options {
    std::uint64_t entries = 20'000'000;
    int files = 5;
    int pipes = 3;
    std::size_t batch = 64;
    double rate = 400'000;  // lines per second, all writers together
    int idle_seconds = 60;
    std::string format = "json_generic";
    std::string mode = "both";
    bool malloc_stats = false;
    bool exit_indexed = false;  // for a heap profiler: what is still allocated then counts as leaked
};

double rss_bytes() { return static_cast<double>(bench::status_kib("VmRSS:")) * 1024.0; }
double mib(double bytes) { return bytes / (1 << 20); }

void print_malloc(const Options& o, const char* when) {
    if (!o.malloc_stats) return;
    const struct mallinfo2 m = ::mallinfo2();
    std::printf("  malloc %-26s arena %8.1f MiB, mmapped %8.1f MiB, in use %8.1f MiB, free in arenas %8.1f MiB, "
                "RSS %8.1f MiB (anonymous %8.1f MiB)\n",
                when, mib(static_cast<double>(m.arena)), mib(static_cast<double>(m.hblkhd)),
                mib(static_cast<double>(m.uordblks + m.hblkhd)), mib(static_cast<double>(m.fordblks)),
                mib(rss_bytes()), mib(static_cast<double>(bench::status_kib("RssAnon:")) * 1024.0));
}

template <class F>
bool wait_until(F done, std::chrono::seconds limit = std::chrono::seconds(600)) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) (out += line) += '\n';
    return out;
}

bool write_all(int fd, const std::string& data) {
    for (std::size_t done = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

struct Bench : bench::ServiceBench {
    using ServiceBench::ServiceBench;
    std::uint64_t entries() { return state.global_index->lock()->index().size(); }
};

struct CountingSink {
    std::uint64_t* matches;
    base::Result<void> send_result(types::SearchMessage message) {
        if (const auto* done = std::get_if<types::SearchComplete>(&message)) *matches = done->total_matches;
        return {};
    }
};

// A word search over the whole index, the median of 3, with the bytes it covers.
bool print_word_search(Bench& b, const char* which, std::uint64_t bytes) {
    std::uint64_t matches = 0;
    std::vector<double> search_seconds;
    for (int r = 0; r < 3; ++r) {
        search::SearchService search_service(b.state.global_index, b.state.search_cancel, b.rt.pool());
        const auto t = Clock::now();
        auto done = asio::co_spawn(b.rt.io(), search_service.search(R"({"type":"text","value":"timeout"})",
                                                                    CountingSink{&matches}),
                                   asio::use_future);
        if (!done.get()) return false;
        search_seconds.push_back(std::chrono::duration<double>(Clock::now() - t).count());
    }
    const double search_s = bench::median(search_seconds);
    std::printf("word search over the %s index: %.3f s, %.2f GB/s (about %.0f MB), %llu matches (median of 3)\n",
                which, search_s, static_cast<double>(bytes) / search_s / 1e9, static_cast<double>(bytes) / 1e6,
                static_cast<unsigned long long>(matches));
    return true;
}

// The static open: one file source opening a file of as many lines.
int run_static(const Options& o, const fs::path& dir) {
    const fs::path path = dir / "static.log";
    {
        std::ofstream out(path, std::ios::binary);
        for (std::uint64_t first = 0; first < o.entries; first += 100'000) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(100'000, o.entries - first));
            out << join_lines(bench::generate_lines(o.format, n, 7, first, bench::Millis::ordered));
        }
    }
    Bench b(dir / "home-static");
    const double rss_before = rss_bytes();
    const auto start = Clock::now();
    auto channel = std::make_shared<bench::ActiveChannel>();
    auto id = b.service.open_file(path.string(), channel);
    if (!id) {
        std::fprintf(stderr, "%s\n", id.error().message.c_str());
        return 1;
    }
    if (!wait_until([&] { return channel->active() > 0; })) return 1;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const std::uint64_t entries = b.entries();
    const double rss_added = rss_bytes() - rss_before;
    std::printf("static open: %llu entries in %.1f s, RSS +%.0f MiB, %.1f B/entry\n",
                static_cast<unsigned long long>(entries), seconds, mib(rss_added),
                rss_added / static_cast<double>(entries));
    print_malloc(o, "static, after the open");
    if (!o.exit_indexed && !print_word_search(b, "static", fs::file_size(path))) return 1;
    std::fflush(stdout);
    if (o.exit_indexed) {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        std::_Exit(0);
    }
    fs::remove(path);
    return entries == o.entries ? 0 : 1;
}

// Lines one writer sends, in its own stretch of seeds; timestamps advance with its count.
class LineSource {
public:
    LineSource(const Options& o, int writer) : o_(o), seed_(1000 + static_cast<std::uint64_t>(writer)) {}
    std::string next(std::size_t n) {
        std::string text = join_lines(bench::generate_lines(o_.format, n, seed_ + written_, written_));
        written_ += n;
        return text;
    }

private:
    const Options& o_;
    std::uint64_t seed_;
    std::uint64_t written_ = 0;
};

struct Reader {
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> snapshots{0};
    std::vector<std::thread> threads;

    // The display window: the last rows and the histogram, every 50 ms; a query: everything a
    // search reads, held for a while and dropped, every 500 ms.
    void start(storage::SharedIndex& index) {
        threads.emplace_back([this, &index] {
            while (!stop.load()) {
                {
                    auto rows = index.with([](storage::GlobalIndex& g) {
                        const auto total = g.total_count();
                        return g.get_window_entries(total > 100 ? total - 100 : 0, 100);
                    });
                    auto histogram = index.with([](storage::GlobalIndex& g) { return g.histogram_snapshot(); });
                    (void)histogram.count(100);
                }
                snapshots.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        threads.emplace_back([this, &index] {
            while (!stop.load()) {
                {
                    auto search = index.with([](storage::GlobalIndex& g) { return g.search_snapshot(); });
                    auto read = index.with([](storage::GlobalIndex& g) { return g.entry_read_snapshot(); });
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                }
                snapshots.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
        });
    }
    void join() {
        stop.store(true);
        for (auto& t : threads) t.join();
        threads.clear();
    }
};

int run_live(const Options& o, const fs::path& dir) {
    const int writers = o.files + o.pipes;
    Bench b(dir / "home-live");
    print_malloc(o, "live, before");
    const double rss_before = rss_bytes();

    // Every source opened, and tailing or listening, before the first line.
    std::vector<std::string> ids;
    std::vector<std::string> targets;  // a file's path or a pipe's socket
    std::vector<std::shared_ptr<bench::ActiveChannel>> channels;
    for (int i = 0; i < writers; ++i) {
        auto channel = std::make_shared<bench::ActiveChannel>();
        channels.push_back(channel);
        if (i < o.files) {
            const fs::path path = dir / ("live-" + std::to_string(i) + ".log");
            std::ofstream(path).close();
            auto id = b.service.open_file(path.string(), channel);
            if (!id) {
                std::fprintf(stderr, "%s\n", id.error().message.c_str());
                return 1;
            }
            if (!wait_until([&] { return channel->active() > 0; })) return 1;
            ids.push_back(id.value());
            targets.push_back(path.string());
        } else {
            auto created = b.service.create_pipe("pipe-" + std::to_string(i), channel);
            if (!created) {
                std::fprintf(stderr, "%s\n", created.error().message.c_str());
                return 1;
            }
            ids.push_back(created.value().source_id);
            targets.push_back(created.value().socket_path);
        }
    }

    Reader readers;
    readers.start(*b.state.global_index);

    // Each writer appends its share in batches, paced so that all together keep to the rate.
    std::atomic<std::uint64_t> written{0}, bytes_written{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int w = 0; w < writers; ++w) {
        const std::uint64_t share = o.entries / static_cast<std::uint64_t>(writers) +
                                    (static_cast<std::uint64_t>(w) < o.entries % static_cast<std::uint64_t>(writers));
        threads.emplace_back([&, w, share] {
            const bool file = w < o.files;
            const int fd = file ? ::open(targets[static_cast<std::size_t>(w)].c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)
                                : trawlex::bench::connect_unix(targets[static_cast<std::size_t>(w)]);
            if (fd < 0) {
                failed.store(true);
                return;
            }
            LineSource lines(o, w);
            const double per_writer = o.rate / writers;
            for (std::uint64_t done = 0; done < share;) {
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(o.batch, share - done));
                const std::string text = lines.next(n);
                if (!write_all(fd, text)) {
                    failed.store(true);
                    break;
                }
                bytes_written.fetch_add(text.size());
                done += n;
                written.fetch_add(n);
                std::this_thread::sleep_until(start + std::chrono::duration<double>(static_cast<double>(done) / per_writer));
            }
            ::close(fd);
        });
    }

    // The filter changes with the sources streaming, once most lines are in: the active tab's
    // level, source and time filters set and cleared as set_view_filter and set_time_filter do
    // them, each a median of 3.
    auto set_levels = [&](storage::LevelSet levels) {
        b.state.global_index->with([&](storage::GlobalIndex& index) {
            index.set_filter(std::move(levels), {});
            return index.total_count();
        });
    };
    wait_until([&] { return written.load() >= o.entries * 4 / 5 || failed.load(); });
    const std::uint64_t at_filter = b.entries();
    const double filter_set_ms = bench::median_ms(3, [&](int i) {
        set_levels(i % 2 ? storage::LevelSet{types::LogLevel::Warn, types::LogLevel::Error}
                         : storage::LevelSet{types::LogLevel::Error});
    });
    const double filter_clear_ms = bench::median_ms(3, [&](int) { set_levels({}); });
    auto set_sources = [&](storage::SourceIdSet sources) {
        b.state.global_index->with([&](storage::GlobalIndex& index) {
            index.set_filter({}, std::move(sources));
            return index.total_count();
        });
    };
    const double source_set_ms = bench::median_ms(3, [&](int i) {
        storage::SourceIdSet chosen{base::Uuid::parse(ids[0]).value(), base::Uuid::parse(ids.back()).value()};
        if (i % 2) chosen.insert(base::Uuid::parse(ids[1]).value());
        set_sources(std::move(chosen));
    });
    set_sources({});
    // The middle half of the time the index spans so far.
    const auto [first_ms, last_ms] = b.state.global_index->with([](storage::GlobalIndex& index) {
        const auto ends = index.get_window_entries(0, 1);
        const auto total = index.total_count();
        const auto last = index.get_window_entries(total - 1, 1);
        return std::pair{ends.at(0).timestamp_ms, last.at(0).timestamp_ms};
    });
    auto set_time = [&](std::optional<std::int64_t> start, std::optional<std::int64_t> end) {
        b.state.global_index->with([&](storage::GlobalIndex& index) {
            index.set_timestamp_filter(start, end);
            return index.total_count();
        });
    };
    const std::int64_t quarter = (last_ms - first_ms) / 4;
    const double time_set_ms = bench::median_ms(3, [&](int i) {
        set_time(first_ms + quarter + i, last_ms - quarter - i);
    });
    set_time(std::nullopt, std::nullopt);

    for (auto& t : threads) t.join();
    const double write_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (failed.load()) {
        std::fprintf(stderr, "a writer failed\n");
        return 1;
    }
    if (!wait_until([&] { return b.entries() >= o.entries; }, std::chrono::seconds(120))) {
        std::fprintf(stderr, "only %llu of %llu entries indexed\n", static_cast<unsigned long long>(b.entries()),
                     static_cast<unsigned long long>(o.entries));
        return 1;
    }
    const double index_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    readers.join();
    const std::uint64_t entries = b.entries();
    const double rss_live = rss_bytes();
    std::printf("live: %llu entries from %d files and %d pipes in batches of %zu, written in %.1f s, indexed in %.1f s, "
                "%llu snapshots taken\n",
                static_cast<unsigned long long>(entries), o.files, o.pipes, o.batch, write_seconds, index_seconds,
                static_cast<unsigned long long>(readers.snapshots.load()));
    std::printf("live: RSS +%.0f MiB, %.1f B/entry\n", mib(rss_live - rss_before),
                (rss_live - rss_before) / static_cast<double>(entries));
    std::printf("filter change at %llu entries, streaming: levels set %.1f ms, cleared %.1f ms; two or three "
                "sources %.1f ms; the middle half of the time %.1f ms (medians of 3)\n",
                static_cast<unsigned long long>(at_filter), filter_set_ms, filter_clear_ms, source_set_ms, time_set_ms);
    print_malloc(o, "live, all indexed");
    if (o.malloc_stats) {
        // What of the live RSS is free heap that glibc keeps: changes what follows a little.
        ::malloc_trim(0);
        print_malloc(o, "live, indexed, trimmed");
    }
    if (o.exit_indexed) {
        std::fflush(stdout);
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        std::_Exit(0);
    }

    // Idle: the writers are done, the sources stay open.
    const double idle_percent = bench::core_percent_over(o.idle_seconds);
    std::printf("idle CPU over %d s after the writers stopped: %.2f %% of a core\n", o.idle_seconds, idle_percent);

    // A word search over the live index; the bytes are every line the writers sent.
    if (!print_word_search(b, "live", bytes_written.load())) return 1;

    // Stopping (the task only) and removing (stop_source: stop, then out of the index), one
    // file source and one pipe source at a time; then every source goes.
    auto timed = [](auto&& f) {
        const auto t = Clock::now();
        f();
        return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
    };
    std::vector<double> stop_ms, remove_ms, remove_live_ms;
    for (int i : {0, 1, o.files}) {
        const std::string& id = ids[static_cast<std::size_t>(i)];
        stop_ms.push_back(timed([&] { (void)sources::service::SourceService::stop_command(id, b.state); }));
        remove_ms.push_back(timed([&] { (void)sources::service::SourceService::stop(id, b.state); }));
    }
    for (int i : {2, 3, o.files + 1}) {
        const std::string& id = ids[static_cast<std::size_t>(i)];
        remove_live_ms.push_back(timed([&] { (void)sources::service::SourceService::stop(id, b.state); }));
    }
    std::printf("stop_command %.2f ms, then stop_source (removal) %.1f ms; stop_source of a running source %.1f ms "
                "(medians of 3 sources, two files and a pipe)\n",
                bench::median(stop_ms), bench::median(remove_ms), bench::median(remove_live_ms));
    // The removed sources' entries leave memory in a compaction after the answers.
    const auto compaction_start = Clock::now();
    wait_until([&] { return b.state.global_index->lock()->retired_entries() == 0; });
    std::printf("their entries left memory %.0f ms after the last answer (%llu entries left)\n",
                std::chrono::duration<double, std::milli>(Clock::now() - compaction_start).count(),
                static_cast<unsigned long long>(b.entries()));
    for (std::size_t i = 0; i < ids.size(); ++i) (void)sources::service::SourceService::stop(ids[i], b.state);
    // The app gives the freed heap back on the index's own thread, once the removals settle.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double rss_removed = rss_bytes();
    print_malloc(o, "live, every source removed");
    ::malloc_trim(0);
    const double rss_trimmed = rss_bytes();
    std::printf("a second after removing every source: RSS +%.0f MiB over the start (%.0f MiB in all); after malloc_trim "
                "+%.0f MiB\n",
                mib(rss_removed - rss_before), mib(rss_removed), mib(rss_trimmed - rss_before));
    print_malloc(o, "live, after malloc_trim");
    return 0;
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--malloc-stats" || flag == "--exit-indexed") {
            (flag == "--malloc-stats" ? o.malloc_stats : o.exit_indexed) = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        if (flag == "--entries") o.entries = std::strtoull(value, nullptr, 10);
        else if (flag == "--files") o.files = std::atoi(value);
        else if (flag == "--pipes") o.pipes = std::atoi(value);
        else if (flag == "--batch") o.batch = std::strtoull(value, nullptr, 10);
        else if (flag == "--rate") o.rate = std::strtod(value, nullptr);
        else if (flag == "--idle-seconds") o.idle_seconds = std::atoi(value);
        else if (flag == "--format") o.format = value;
        else if (flag == "--mode") o.mode = value;
        else return false;
    }
    return o.entries > 0 && o.files >= 2 && o.pipes >= 2 && o.batch > 0 && o.rate > 0 && o.idle_seconds >= 0 &&
           (o.mode == "both" || o.mode == "live" || o.mode == "static");
}

}  // namespace

int main(int argc, char** argv) {
    base::limit_malloc_arenas();  // as the app's main does, so that the heap figures are the app's
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: longrun_bench [--entries N (20000000)] [--files F (5)] [--pipes P (3)] "
                             "[--batch LINES (64)] [--rate LINES/S (400000)] [--idle-seconds S (60)] "
                             "[--format F (json_generic)] [--mode both|live|static] [--malloc-stats] "
                             "[--exit-indexed]\n");
        return 2;
    }
    const fs::path dir = fs::temp_directory_path() / ("trawlex-longrun-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    int status = 0;
    if (o.mode == "static") {
        status = run_static(o, dir);
    } else {
        if (o.mode == "both") {
            // Before any thread exists, so the child starts from a clean heap.
            std::fflush(stdout);
            const pid_t child = ::fork();
            if (child == 0) std::_Exit(run_static(o, dir));
            int child_status = 0;
            ::waitpid(child, &child_status, 0);
            if (!WIFEXITED(child_status) || WEXITSTATUS(child_status) != 0) status = 1;
        }
        if (status == 0) status = run_live(o, dir);
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return status;
}
