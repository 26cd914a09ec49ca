// Indexing speed of a whole log file on one core, as a file source's initial read drives it.
//   file_index_bench <path> [runs]   prints the median MB/s and lines/s

#include "index_file.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace trawlex;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: file_index_bench <path> [runs]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    std::vector<bench::IndexRun> all;
    std::uint64_t entries = 0;
    for (int i = 0; i < runs; ++i) {
        storage::SharedIndex index;
        all.push_back(bench::index_file(argv[1], index, base::Uuid::random_v4(),
                                        std::make_shared<std::atomic<std::uint64_t>>(0)));
        entries = index.lock()->index().size();
    }
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
    const bench::IndexRun& median = all[all.size() / 2];
    std::printf("%s: %.0f MB/s, %.2f M lines/s, %llu entries, %.2f s (median of %d)\n", argv[1],
                median.bytes / median.seconds / 1e6, median.lines / median.seconds / 1e6,
                static_cast<unsigned long long>(entries), median.seconds, runs);
    return 0;
}
