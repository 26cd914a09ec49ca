// `trawlex query WORD --context N` against a concurrent `tail`: three file sources whose batches
// interleave in the index (two large ones and a sparse small one), the app's socket server in a
// temporary home, a query with context sent over the socket, and meanwhile a tail that takes the
// index lock as the tail request does. Prints the tail's longest wait for the lock and its
// longest hold, the query's time and lines, and the app's peak memory before and after.
//   context_query_bench [entries] [context]   (defaults 1000000, 1000)

#include "ingest/batch.hpp"
#include "ingest/line_indexer.hpp"
#include "ipc/server.hpp"
#include "runtime/runtime.hpp"
#include "process_status.hpp"
#include "sources/paths.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace trawlex;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRuns = 3;
constexpr std::size_t kBatch = 1000;       // lines per batch of a large source
constexpr std::size_t kSparseBatch = 10;   // lines per batch of the small source
constexpr std::size_t kSparseEvery = 10;   // one small batch after this many large ones
constexpr std::uint64_t kTailLast = 100;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

using bench::status_kib;

// One file source: its file is written as its lines are indexed.
struct Source {
    base::Uuid id = base::Uuid::random_v4();
    std::filesystem::path path;
    std::ofstream out;
    std::uint64_t offset = 0;
    std::uint64_t lines = 0;
    std::unique_ptr<ingest::LineIndexer> indexer;
};

// Every `every`-th line of a source carries the word.
void append_batch(Source& s, std::size_t count, std::uint64_t every, storage::SharedIndex& index) {
    ingest::LineIndexOutput out;
    char line[160];
    for (std::size_t i = 0; i < count; ++i, ++s.lines) {
        const std::uint64_t n = s.lines;
        const int length = std::snprintf(line, sizeof line,
                                         "2024-01-01T%02llu:%02llu:%02lluZ INFO worker-%llu handled request %llu%s\n",
                                         static_cast<unsigned long long>(n / 3600 % 24),
                                         static_cast<unsigned long long>(n / 60 % 60),
                                         static_cast<unsigned long long>(n % 60),
                                         static_cast<unsigned long long>(n % 7), static_cast<unsigned long long>(n),
                                         n % every == every / 2 ? " needle" : "");
        s.out.write(line, length);
        s.indexer->push_line(s.offset, std::string_view(line, static_cast<std::size_t>(length)), std::nullopt,
                             std::nullopt, out);
        s.offset += static_cast<std::uint64_t>(length);
    }
    if (!out.entries.empty()) (void)ingest::BatchAppender::append_entries(std::move(out.entries), index);
    if (out.format_detected) index.lock()->register_source_format(s.id, std::move(out.format_detected));
}

int connect_to(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    return fd;
}

struct QueryRun {
    double ms = 0;
    std::uint64_t lines = 0;
    std::uint64_t bytes = 0;
    std::string text;  // the answer's first MiB
};

// The seqs of the entry lines of an answer.
std::vector<std::uint64_t> entry_seqs(const std::string& text) {
    std::vector<std::uint64_t> seqs;
    const std::string key = R"("type":"entry","seq":)";
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1))
        seqs.push_back(std::strtoull(text.c_str() + at + key.size(), nullptr, 10));
    return seqs;
}

QueryRun run_query(const std::filesystem::path& socket, std::uint64_t context) {
    const std::string request = R"({"cmd":"query","query":"{\"type\":\"text\",\"value\":\"needle\"}","context":)" +
                                std::to_string(context) + R"(,"limit":null,"offset":null})" + "\n";
    QueryRun run;
    const auto start = Clock::now();
    const int fd = connect_to(socket);
    if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) std::exit(1);
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        if (run.text.size() < buffer.size())
            run.text.append(buffer.data(), std::min(static_cast<std::size_t>(n), buffer.size() - run.text.size()));
        run.bytes += static_cast<std::uint64_t>(n);
        run.lines += static_cast<std::uint64_t>(std::count(buffer.data(), buffer.data() + n, '\n'));
    }
    ::close(fd);
    run.ms = ms(Clock::now() - start);
    return run;
}

struct TailTimes {
    std::vector<double> waits_ms;
    double longest_hold_ms = 0;

    double wait_at(double fraction) const {
        if (waits_ms.empty()) return 0;
        std::vector<double> sorted = waits_ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(fraction * sorted.size()))];
    }
    void print(const char* what) const {
        std::printf("%s: %5zu tails, lock wait longest %8.3f ms, p99 %7.3f ms, median %6.3f ms; longest hold %6.3f ms\n",
                    what, waits_ms.size(), wait_at(1.0), wait_at(0.99), wait_at(0.5), longest_hold_ms);
    }
};

// What a tail request does under the lock, over and over until told to stop.
TailTimes tail_while(storage::SharedIndex& index, const base::Uuid& id, const std::atomic<bool>& stop) {
    TailTimes t;
    while (!stop.load()) {
        const auto asked = Clock::now();
        {
            auto locked = index.lock();
            const auto got = Clock::now();
            const auto entries = locked->entries_for_source(id, kTailLast);
            const auto done = Clock::now();
            if (entries.size() != kTailLast) std::exit(3);
            t.waits_ms.push_back(ms(got - asked));
            t.longest_hold_ms = std::max(t.longest_hold_ms, ms(done - got));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t total = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    const std::uint64_t context = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1000;

    char home_template[] = "/tmp/trawlex-context-bench-XXXXXX";
    if (!::mkdtemp(home_template)) return 1;
    const std::filesystem::path home = home_template;
    const auto paths = sources::Paths::under_home(home);

    auto index = std::make_shared<storage::SharedIndex>();
    auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::vector<Source> sources(3);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        Source& s = sources[i];
        s.path = home / ("source" + std::to_string(i) + ".log");
        s.out.open(s.path, std::ios::binary);
        s.indexer = std::make_unique<ingest::LineIndexer>(s.id, counter, s.path.filename().string());
        index->lock()->register_source_path(s.id, s.path.string());
    }
    // Two large sources alternate batch by batch; the small one gets a short batch now and then.
    const auto build_start = Clock::now();
    std::uint64_t built = 0;
    for (std::size_t batch = 0; built < total; ++batch) {
        append_batch(sources[batch % 2], kBatch, 5000, *index);
        built += kBatch;
        if (batch % kSparseEvery == kSparseEvery - 1) {
            append_batch(sources[2], kSparseBatch, 20, *index);
            built += kSparseBatch;
        }
    }
    for (Source& s : sources) {
        ingest::LineIndexOutput out;
        s.indexer->finish(out);
        if (!out.entries.empty()) (void)ingest::BatchAppender::append_entries(std::move(out.entries), *index);
        s.out.flush();
    }
    const std::uint64_t indexed = index->lock()->index().size();
    std::printf("%llu entries in 3 sources (%llu, %llu, %llu lines), built in %.2f s\n",
                static_cast<unsigned long long>(indexed), static_cast<unsigned long long>(sources[0].lines),
                static_cast<unsigned long long>(sources[1].lines), static_cast<unsigned long long>(sources[2].lines),
                ms(Clock::now() - build_start) / 1000);

    runtime::Runtime rt;
    if (auto started = ipc::spawn_cli_server(rt, index, paths); !started) {
        std::fprintf(stderr, "server: %s\n", started.error().message.c_str());
        return 1;
    }

    // A tail alone first: what a lock wait costs without the query, on this machine's load.
    {
        std::atomic<bool> stop{false};
        TailTimes alone;
        std::thread tail([&] { alone = tail_while(*index, sources[0].id, stop); });
        std::this_thread::sleep_for(std::chrono::seconds(1));
        stop = true;
        tail.join();
        alone.print("tail alone             ");
    }

    // The matches, from a query without context.
    const QueryRun plain = run_query(paths.cli_socket(), 0);
    const std::vector<std::uint64_t> matches = entry_seqs(plain.text);
    std::printf("query without context: %8.1f ms, %zu matches; app peak memory %ld MiB\n", plain.ms, matches.size(),
                status_kib("VmHWM:") / 1024);

    // The context walks themselves, timed under the lock: all matches in one call, and one match
    // at a time.
    {
        auto locked = index->lock();
        const auto start = Clock::now();
        const auto all = locked->get_context_for_seqs(matches, context, context);
        const double all_ms = ms(Clock::now() - start);
        double longest = 0, sum = 0;
        for (const std::uint64_t& seq : matches) {
            const auto one_start = Clock::now();
            (void)locked->get_context_for_seqs(std::span(&seq, 1), context, context);
            const double took = ms(Clock::now() - one_start);
            longest = std::max(longest, took);
            sum += took;
        }
        std::printf("context walk under the lock: all %zu matches in one call %8.3f ms; one match at a time: "
                    "longest %6.3f ms, sum %7.3f ms\n",
                    all.size(), all_ms, longest, sum);
    }

    const long hwm_before = status_kib("VmHWM:");
    std::vector<double> times;
    for (int r = 0; r < kRuns; ++r) {
        std::atomic<bool> stop{false};
        TailTimes during;
        std::thread tail([&] { during = tail_while(*index, sources[0].id, stop); });
        const QueryRun q = run_query(paths.cli_socket(), context);
        stop = true;
        tail.join();
        times.push_back(q.ms);
        std::printf("query --context %llu: %8.1f ms, %6llu lines, %7.1f MiB\n", static_cast<unsigned long long>(context),
                    q.ms, static_cast<unsigned long long>(q.lines), static_cast<double>(q.bytes) / (1 << 20));
        during.print("  tail during the query");
        if (q.lines <= 1) std::printf("  answer: %s", q.text.c_str());
    }
    std::sort(times.begin(), times.end());
    std::printf("median query time %.1f ms; app peak memory %ld MiB before the context queries, %ld MiB after\n",
                times[times.size() / 2], hwm_before / 1024, status_kib("VmHWM:") / 1024);
    rt.stop_and_join();
    std::filesystem::remove_all(home);
    return 0;
}
