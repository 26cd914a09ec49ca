// `trawlex query` end to end: the file is indexed in-process as one source, the app's socket
// server runs in a temporary home, and the real client prints every match of a word. Its lines
// per second on stdout are compared with `rg --json` over the same file in the same run.
//   cli_query_bench <trawlex executable> <file> [word]

#include "index_file.hpp"
#include "ipc/server.hpp"
#include "runtime/runtime.hpp"
#include "sources/paths.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

constexpr int kRuns = 3;

struct Run {
    double seconds = 0;
    std::uint64_t lines = 0;
    std::uint64_t bytes = 0;
};

// Runs a shell command and counts the lines and bytes of its standard output as they arrive.
Run count_output(const std::string& command) {
    Run run;
    const auto start = Clock::now();
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return run;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), out);
        if (n == 0) break;
        run.bytes += n;
        run.lines += static_cast<std::uint64_t>(std::count(buffer.data(), buffer.data() + n, '\n'));
    }
    ::pclose(out);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return run;
}

Run median(std::vector<Run> runs) {
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2];
}

void print(const char* name, const Run& r) {
    std::printf("%-22s %8.3f s  %10llu lines  %8.2f M lines/s  %7.1f MB/s\n", name, r.seconds,
                static_cast<unsigned long long>(r.lines), static_cast<double>(r.lines) / r.seconds / 1e6,
                static_cast<double>(r.bytes) / r.seconds / 1e6);
}

long peak_rss_mib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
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

    auto index = std::make_shared<storage::SharedIndex>();
    auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
    const auto indexed = bench::index_file(file, *index, base::Uuid::random_v4(), counter);
    std::printf("%llu entries, %.1f MiB indexed in %.2f s; server RSS after indexing %ld MiB\n",
                static_cast<unsigned long long>(indexed.lines), static_cast<double>(indexed.bytes) / (1 << 20),
                indexed.seconds, peak_rss_mib());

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
    std::printf("lines/s trawlex / rg: %.2f; server peak RSS %ld MiB\n",
                (static_cast<double>(a.lines) / a.seconds) / (static_cast<double>(b.lines) / b.seconds),
                peak_rss_mib());
    rt.stop_and_join();
    std::filesystem::remove_all(home);
    return 0;
}
