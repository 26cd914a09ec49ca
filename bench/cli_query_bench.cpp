// `trawlex query` end to end: the file is indexed in-process as one source, the app's socket
// server runs in a temporary home, and the real client prints every match of a word. Its lines
// per second on stdout are compared with `rg --json` over the same file in the same run. Each
// figure is the median of the runs: wall time, time to the first line, the CPU time of the
// client (or rg) and of the app, and the app's peak memory during the query beside the memory
// the index itself takes.
//   cli_query_bench <trawlex executable> <file> [word]

#include "entries/entry_reader.hpp"
#include "index_file.hpp"
#include "ipc/server.hpp"
#include "runtime/runtime.hpp"
#include "process_status.hpp"
#include "sources/paths.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

using namespace trawlex;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRuns = 3;

struct Run {
    double seconds = 0;
    double first_line_seconds = 0;
    double child_cpu_seconds = 0;  // the command's processes: the client, or rg
    double self_cpu_seconds = 0;   // this process: the app's server, search and read-back
    long peak_rss_mib = 0;         // this process's peak during the run
    std::uint64_t lines = 0;
    std::uint64_t bytes = 0;
};

long status_mib(const char* key) { return bench::status_kib(key) / 1024; }

// The peak is counted afresh from here (Linux: "5" resets VmHWM to the current size).
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Runs a shell command and counts the lines and bytes of its standard output as they arrive.
Run count_output(const std::string& command) {
    Run run;
    reset_peak_rss();
    const double child_cpu = bench::cpu_seconds(RUSAGE_CHILDREN);
    const double self_cpu = bench::cpu_seconds(RUSAGE_SELF);
    const auto start = Clock::now();
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return run;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), out);
        if (n == 0) break;
        if (run.bytes == 0) run.first_line_seconds = std::chrono::duration<double>(Clock::now() - start).count();
        run.bytes += n;
        run.lines += static_cast<std::uint64_t>(std::count(buffer.data(), buffer.data() + n, '\n'));
    }
    ::pclose(out);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.child_cpu_seconds = bench::cpu_seconds(RUSAGE_CHILDREN) - child_cpu;
    run.self_cpu_seconds = bench::cpu_seconds(RUSAGE_SELF) - self_cpu;
    run.peak_rss_mib = status_mib("VmHWM:");
    return run;
}

// Each figure's own median.
Run median(const std::vector<Run>& runs) {
    auto mid = [&](auto field) {
        std::vector<std::remove_cvref_t<decltype(runs[0].*field)>> values;
        for (const Run& r : runs) values.push_back(r.*field);
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    Run m;
    m.seconds = mid(&Run::seconds);
    m.first_line_seconds = mid(&Run::first_line_seconds);
    m.child_cpu_seconds = mid(&Run::child_cpu_seconds);
    m.self_cpu_seconds = mid(&Run::self_cpu_seconds);
    m.peak_rss_mib = mid(&Run::peak_rss_mib);
    m.lines = mid(&Run::lines);
    m.bytes = mid(&Run::bytes);
    return m;
}

void print(const char* name, const Run& r) {
    std::printf("%-14s %7.3f s (first line %6.3f s)  cpu %7.3f s + app %7.3f s  %9llu lines  %6.2f M lines/s"
                "  %6.1f MB/s\n",
                name, r.seconds, r.first_line_seconds, r.child_cpu_seconds, r.self_cpu_seconds,
                static_cast<unsigned long long>(r.lines), static_cast<double>(r.lines) / r.seconds / 1e6,
                static_cast<double>(r.bytes) / r.seconds / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: cli_query_bench <trawlex executable> <file> [word]\n");
        return 2;
    }
    const std::string app = argv[1];
    const std::string file = argv[2];
    const std::string word = argc > 3 ? argv[3] : "timeout";

    char home_template[] = "/tmp/trawlex-cli-bench-XXXXXX";
    if (!::mkdtemp(home_template)) return 1;
    const std::filesystem::path home = home_template;
    const auto paths = sources::Paths::under_home(home);

    const long rss_before = status_mib("VmRSS:");
    auto index = std::make_shared<storage::SharedIndex>();
    auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
    const auto indexed = bench::index_file(file, *index, base::Uuid::random_v4(), counter);
    const long rss_indexed = status_mib("VmRSS:");
    const long index_own = rss_indexed - rss_before;
    std::printf("%llu entries, %.1f MiB indexed in %.2f s; RSS %ld MiB before, %ld MiB after (the index: %ld MiB)\n",
                static_cast<unsigned long long>(indexed.lines), static_cast<double>(indexed.bytes) / (1 << 20),
                indexed.seconds, rss_before, rss_indexed, index_own);

    runtime::Runtime rt;
    if (auto started = ipc::spawn_cli_server(rt, index, paths); !started) {
        std::fprintf(stderr, "server: %s\n", started.error().message.c_str());
        return 1;
    }

    const std::string client = "HOME='" + home.string() + "' '" + app + "' query '" + word + "'";
    const std::string rg = "rg --json -i '" + word + "' '" + file + "'";
    std::vector<Run> ours, theirs;
    for (int r = 0; r < kRuns; ++r) {
        ours.push_back(count_output(client));
        theirs.push_back(count_output(rg));
    }
    const Run a = median(ours);
    const Run b = median(theirs);
    print("trawlex query", a);
    print("rg --json -i", b);
    std::printf("lines/s trawlex / rg: %.2f; app peak RSS during the query %ld MiB = %.2f x the index's %ld MiB\n",
                (static_cast<double>(a.lines) / a.seconds) / (static_cast<double>(b.lines) / b.seconds),
                a.peak_rss_mib, static_cast<double>(a.peak_rss_mib) / static_cast<double>(std::max(1L, index_own)),
                index_own);

    // Where the app's time goes: the read-back alone, on one thread, of as many rows as matched,
    // spread over the whole file as the matches are (every k-th entry).
    {
        const std::uint64_t total = index->lock()->total_count();
        const std::uint64_t step = std::max<std::uint64_t>(1, total / std::max<std::uint64_t>(1, a.lines));
        entries::EntryReader reader(index);
        std::uint64_t rows = 0;
        std::uint64_t message_bytes = 0;
        const auto start = Clock::now();
        const double cpu = bench::cpu_seconds(RUSAGE_THREAD);
        std::vector<std::uint64_t> seqs;
        for (std::uint64_t seq = 0; seq < total; seq += step) {
            seqs.push_back(seq);
            if (seqs.size() < 4096 && seq + step < total) continue;
            const auto read = reader.by_seqs(seqs).value();
            for (const auto& row : read) message_bytes += row.message.size(), ++rows;
            seqs.clear();
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("read-back alone (every %llu-th entry, 4096 a call, one thread): %llu rows in %.3f s "
                    "(cpu %.3f s), %.2f us a row, %.1f MiB of messages\n",
                    static_cast<unsigned long long>(step), static_cast<unsigned long long>(rows), seconds,
                    bench::cpu_seconds(RUSAGE_THREAD) - cpu, seconds * 1e6 / static_cast<double>(std::max<std::uint64_t>(1, rows)),
                    static_cast<double>(message_bytes) / (1 << 20));
    }
    rt.stop_and_join();
    std::filesystem::remove_all(home);
    return 0;
}
