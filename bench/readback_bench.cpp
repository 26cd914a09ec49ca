// What the page repeats over a large index, with rows read back from the files: a window of 100
// rows, 500 rows by seq, the histogram of 80 buckets, a level filter change.
//   readback_bench <file>...   each file becomes one source

#include "entries/entry_reader.hpp"
#include "entries/query_service.hpp"
#include "index_file.hpp"
#include "timing.hpp"

#include <cstdio>
#include <random>
#include <vector>

using namespace trawlex;

// Indexes the given files into one shared index, then times four operations on it in turn and
// prints their medians at the end. The reader, the query service and the filter changes all work
// on that same index, and one sequence counter runs through all the files.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: readback_bench <file>...\n");
        return 2;
    }
    auto index = std::make_shared<storage::SharedIndex>();
    auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
    for (int i = 1; i < argc; ++i) bench::index_file(argv[i], *index, base::Uuid::random_v4(), counter);
    // The temporary from lock() lasts for this statement only, so it is gone before the timed
    // calls start.
    const std::uint64_t total = index->lock()->total_count();
    const std::uint64_t seqs_issued = counter->load();
    std::printf("entries: %llu\n", static_cast<unsigned long long>(total));

    entries::EntryReader reader(index);
    entries::QueryService queries(index);
    // A fixed seed repeats the same draws from run to run over the same files.
    std::mt19937_64 rng(9);
    std::size_t rows = 0;
    const double window = bench::median_ms(201, [&](int) { rows += reader.display_window(rng() % (total - 100), 100).value().size(); });
    std::vector<std::uint64_t> seqs(500);
    const double by_seqs = bench::median_ms(101, [&](int) {
        // Drawn below the shared counter, so one request can mix files, in no order and with
        // repeats.
        for (auto& s : seqs) s = rng() % seqs_issued;
        rows += reader.by_seqs(seqs).value().size();
    });
    const double histogram = bench::median_ms(51, [&](int) { (void)queries.histogram(80); });
    bool errors = false;
    const double filter = bench::median_ms(5, [&](int) {
        // Flipping first makes the five runs Error, Info and Debug, Error, Info and Debug, Error:
        // each replaces a different filter.
        errors = !errors;
        if (errors)
            index->lock()->set_filter({types::LogLevel::Error}, {});
        else
            index->lock()->set_filter({types::LogLevel::Info, types::LogLevel::Debug}, {});
    });
    std::printf("display_window(100) with read-back: %7.3f ms median\n", window);
    std::printf("by_seqs(500) with read-back:        %7.3f ms median\n", by_seqs);
    std::printf("histogram(80):                      %7.3f ms median\n", histogram);
    std::printf("level filter change:                %7.1f ms median\n", filter);
    // Exit status 1 if neither read-back operation returned a row.
    return rows == 0;
}
