// Indexing a whole log file as a file source's initial read does it: 1 MiB reads, lines split
// in the buffer, the line indexer, and batches of 1000 appended to the global index.
//   file_index_bench <path> [runs]   prints the median MB/s and lines/s on one core

#include "ingest/batch.hpp"
#include "ingest/line_indexer.hpp"
#include "storage/shared_index.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace trawlex;

namespace {

struct Run {
    double seconds = 0;
    std::uint64_t lines = 0;
    std::uint64_t entries = 0;
};

Run index_file(const char* path, std::uint64_t total) {
    const int fd = open(path, O_RDONLY);
    if (fd < 0) {
        std::perror(path);
        std::exit(1);
    }
    storage::SharedIndex index;
    ingest::LineIndexer indexer(base::Uuid::random_v4(), std::make_shared<ingest::SeqCounter>(0),
                                std::filesystem::path(path).filename().string());
    ingest::LineIndexOutput out;
    std::vector<char> buffer(1 << 20);
    std::string carry;
    std::uint64_t offset = 0, bytes_read = 0;
    Run run;
    auto flush = [&](bool all) {
        if (out.entries.size() >= 1000 || (all && !out.entries.empty())) {
            (void)ingest::BatchAppender::append_entries(std::move(out.entries), index);
            out.entries.clear();
        }
    };
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n <= 0) break;
        bytes_read += static_cast<std::uint64_t>(n);
        const char* p = buffer.data();
        const char* end = p + n;
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            if (nl == nullptr) {
                carry.append(p, end);
                break;
            }
            std::string_view line(p, static_cast<std::size_t>(nl + 1 - p));
            if (!carry.empty()) {
                carry.append(line);
                line = carry;
            }
            indexer.push_line(offset, line, ingest::Progress{bytes_read, total}, std::nullopt, out);
            offset += line.size();
            ++run.lines;
            carry.clear();
            flush(false);
            p = nl + 1;
        }
    }
    if (!carry.empty()) {
        indexer.push_line(offset, carry, ingest::Progress{total, total}, std::nullopt, out);
        ++run.lines;
    }
    indexer.finish(out);
    flush(true);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.entries = index.lock()->index().size();
    close(fd);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: file_index_bench <path> [runs]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::uint64_t total = std::filesystem::file_size(argv[1]);
    std::vector<Run> all;
    for (int i = 0; i < runs; ++i) all.push_back(index_file(argv[1], total));
    std::sort(all.begin(), all.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
    const Run& median = all[all.size() / 2];
    std::printf("%s: %.0f MB/s, %.2f M lines/s, %llu entries, %.2f s (median of %d)\n", argv[1],
                total / median.seconds / 1e6, median.lines / median.seconds / 1e6,
                static_cast<unsigned long long>(median.entries), median.seconds, runs);
    return 0;
}
