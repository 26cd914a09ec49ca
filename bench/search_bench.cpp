// Search throughput over real files: each file is indexed as one source, then every query is run
// through the search service on the blocking pool, and the plain-word search is compared with
// ripgrep counting the same word, case ignored, in the same run.
//   search_bench <file>...        (bench/make_data writes files of a given size)

#include "index_file.hpp"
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

constexpr int kRuns = 5;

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

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Wall time of one shell command, output discarded.
double time_command(const std::string& command) {
    const auto start = Clock::now();
    if (std::system((command + " > /dev/null").c_str()) == -1) return 0;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: search_bench <file>...\n");
        return 2;
    }
    auto index = std::make_shared<storage::SharedIndex>();
    auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::uint64_t bytes = 0;
    std::string files;
    for (int i = 1; i < argc; ++i) {
        const auto run = bench::index_file(argv[i], *index, base::Uuid::random_v4(), counter);
        bytes += run.bytes;
        files += std::string(" '") + argv[i] + "'";
    }
    std::printf("%llu entries, %.1f MiB, %zu workers\n", static_cast<unsigned long long>(index->lock()->total_count()),
                static_cast<double>(bytes) / (1 << 20), search::engine::default_worker_count());

    runtime::Runtime rt;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    const std::pair<const char*, std::string> queries[] = {
        {"word", R"({"type":"text","value":"timeout"})"},
        {"absent word", R"({"type":"text","value":"zqxjv"})"},
        {"prefix pair", R"({"type":"text","value":"level=error"})"},
        {"regex", R"({"type":"regex","pattern":"time(out)? \\w+","flags":"i"})"},
        {"field eq", R"({"type":"fieldMatch","field":"service","op":"eq","value":"checkout"})"},
        {"field gt", R"({"type":"fieldMatch","field":"duration_ms","op":"gt","value":"1990"})"},
    };
    double word_seconds = 0;
    for (const auto& [name, query] : queries) {
        std::vector<double> times;
        std::uint64_t matches = 0, lines = 0;
        for (int r = 0; r < kRuns; ++r) {
            search::SearchService service(index, cancel, rt.pool());
            const auto start = Clock::now();
            CountingSink sink{&matches, &lines};
            auto done = asio::co_spawn(rt.io(), service.search(query, sink), asio::use_future);
            if (!done.get()) return 1;
            times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
        const double s = median(times);
        if (word_seconds == 0) word_seconds = s;
        std::printf("%-12s %8.3f s  %7.2f GB/s  %10llu matches  %10llu lines\n", name, s,
                    static_cast<double>(bytes) / s / 1e9, static_cast<unsigned long long>(matches),
                    static_cast<unsigned long long>(lines));
    }

    std::vector<double> rg;
    for (int r = 0; r < kRuns; ++r) rg.push_back(time_command("rg -c -i timeout" + files));
    const double rg_s = median(rg);
    std::printf("rg -c -i     %8.3f s  %7.2f GB/s  (word search / rg: %.2f)\n", rg_s,
                static_cast<double>(bytes) / rg_s / 1e9, word_seconds / rg_s);
    return 0;
}
