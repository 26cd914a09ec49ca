// Search throughput over real files: each file is indexed as one source, then every query is run
// through the search service on the blocking pool, each run followed by ripgrep counting the
// query's word, case ignored, over the same files (skipped when rg is not installed), so both
// see the same load.
//   search_bench [--runs=N] <file>...   (bench/make_data writes files of a given size; N = 5)

#include "index_file.hpp"
#include "process_status.hpp"
#include "timing.hpp"
#include "runtime/runtime.hpp"
#include "search/search_service.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace trawlex;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kDefaultRuns = 5;

struct CountingSink {
    std::uint64_t* matches;
    std::uint64_t* lines;
    base::Result<void> send_result(types::SearchMessage message) {
        if (const auto* done = std::get_if<types::SearchComplete>(&message)) {
            *matches = done->total_matches;
            *lines = done->lines_scanned;
        }
        return {};
    }
};

// Wall time of one shell command, output discarded.
double time_command(const std::string& command) {
    const auto start = Clock::now();
    if (std::system((command + " > /dev/null").c_str()) == -1) return 0;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    int runs = kDefaultRuns;
    int first = 1;
    if (argc > 1 && std::string(argv[1]).rfind("--runs=", 0) == 0) runs = std::max(1, std::atoi(argv[first++] + 7));
    if (argc <= first) {
        std::fprintf(stderr, "usage: search_bench [--runs=N] <file>...\n");
        return 2;
    }
    auto index = std::make_shared<storage::SharedIndex>();
    auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::uint64_t bytes = 0;
    std::string files;
    for (int i = first; i < argc; ++i) {
        const auto run = bench::index_file(argv[i], *index, base::Uuid::random_v4(), counter);
        bytes += run.bytes;
        files += std::string(" '") + argv[i] + "'";
    }
    std::printf("%llu entries, %.1f MiB, %zu workers\n", static_cast<unsigned long long>(index->lock()->total_count()),
                static_cast<double>(bytes) / (1 << 20), search::engine::default_worker_count());

    runtime::Runtime rt;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    struct Query {
        const char* name;
        std::string tree;
        const char* rg_word;  // what `rg -c -i` counts beside it
    };
    // Field comparisons and a text with "=" ("level=error", what the search box suggests) are
    // matched against the canonical prefix, so they also show what deciding lines without it saves.
    const Query queries[] = {
        {"word", R"({"type":"text","value":"timeout"})", "timeout"},
        {"absent word", R"({"type":"text","value":"zqxjv"})", "zqxjv"},
        {"prefix pair", R"({"type":"text","value":"level=error"})", "error"},
        {"regex", R"({"type":"regex","pattern":"time(out)? \\w+","flags":"i"})", "'time(out)? \\w+'"},
        {"field eq", R"({"type":"fieldMatch","field":"service","op":"eq","value":"checkout"})", "checkout"},
        {"field gt", R"({"type":"fieldMatch","field":"duration_ms","op":"gt","value":"1990"})", "1990"},
        // Found only in the continuation lines of stack traces.
        {"trace word", R"({"type":"text","value":"caused by"})", "'caused by'"},
    };
    const bool have_rg = std::system("rg --version > /dev/null 2>&1") == 0;
    std::printf("medians of %d runs%s\n", runs, have_rg ? "" : "; rg not installed: no rg column");
    // CPU seconds beside the wall time: on a loaded machine they move less than the wall time.
    std::printf("%-12s %8s  %7s  %8s  %10s  %10s", "query", "s", "GB/s", "cpu s", "matches", "lines");
    if (have_rg) std::printf("  %-26s %8s  %7s  %s", "rg -c -i", "s", "GB/s", "search/rg time");
    std::printf("\n");
    for (const Query& q : queries) {
        std::vector<double> times, cpu_times, rg_times;
        std::uint64_t matches = 0, lines = 0;
        for (int r = 0; r < runs; ++r) {
            search::SearchService service(index, cancel, rt.pool());
            const auto start = Clock::now();
            const double cpu_start = bench::cpu_seconds();
            CountingSink sink{&matches, &lines};
            auto done = asio::co_spawn(rt.io(), service.search(q.tree, sink), asio::use_future);
            if (!done.get()) return 1;
            times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            cpu_times.push_back(bench::cpu_seconds() - cpu_start);
            if (have_rg) rg_times.push_back(time_command(std::string("rg -c -i ") + q.rg_word + files));
        }
        const double s = bench::median(times);
        std::printf("%-12s %8.3f  %7.2f  %8.3f  %10llu  %10llu", q.name, s, static_cast<double>(bytes) / s / 1e9,
                    bench::median(cpu_times), static_cast<unsigned long long>(matches),
                    static_cast<unsigned long long>(lines));
        if (have_rg) {
            const double rg_s = bench::median(rg_times);
            std::printf("  %-26s %8.3f  %7.2f  %.2f", q.rg_word, rg_s, static_cast<double>(bytes) / rg_s / 1e9, s / rg_s);
        }
        std::printf("\n");
    }
    return 0;
}
