// Indexes a whole file as a file source's initial read does.

#include "index_file.hpp"

#include "ingest/batch.hpp"
#include "ingest/line_indexer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace trawlex::bench {

// A line that lies whole within one read goes to the indexer as a view into the buffer; only one
// cut by a read boundary is copied. The time measured covers reading, splitting, indexing and
// appending, not opening the file or registering its path.
IndexRun index_file(const std::string& path, storage::SharedIndex& index, const base::Uuid& source_id,
                    std::shared_ptr<std::atomic<std::uint64_t>> seq_counter) {
    // Throws when the path does not exist, so the perror branch below is for files that exist but
    // cannot be opened.
    const std::uint64_t total = std::filesystem::file_size(path);
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    ingest::LineIndexer indexer(source_id, std::move(seq_counter), std::filesystem::path(path).filename().string());
    ingest::LineIndexOutput out;
    std::vector<char> buffer(1 << 20);
    std::string carry;
    std::uint64_t offset = 0, bytes_read = 0;
    IndexRun run;
    run.bytes = total;
    // Called with false after each complete line, which leaves at most 999 entries waiting, and
    // with true at the end for the rest. A detected format does not wait for a full batch.
    auto flush = [&](bool all) {
        if (out.entries.size() >= 1000 || (all && !out.entries.empty())) {
            (void)ingest::BatchAppender::append_entries(std::move(out.entries), index);
            out.entries.clear();
        }
        if (out.format_detected) {
            index.lock()->register_source_format(source_id, std::move(out.format_detected));
            out.format_detected = nullptr;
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
            // carry holds the start of a line whose newline was not in the earlier reads. From
            // here line may view carry, so carry can be cleared only after push_line and the
            // offset update.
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
    // finish can still write to out, so the last flush has to come after it.
    indexer.finish(out);
    flush(true);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    index.lock()->register_source_path(source_id, path);
    close(fd);
    return run;
}

}  // namespace trawlex::bench
