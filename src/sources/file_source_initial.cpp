#include "base/os_error.hpp"
#include "ingest/batch.hpp"
#include "ingest/notify.hpp"
#include "runtime/run_blocking.hpp"
#include "sources/file_source.hpp"
#include "sources/file_source_lines.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace trawlex::sources::file {

namespace {

// Also the most one step reads: one piece of a long line, or that many bytes of lines that make
// no entries, before the task looks at its stop signal again.
constexpr std::uint64_t kYieldEveryBytes = std::uint64_t{16} << 20;

std::vector<types::IndexEntry> take_batch(std::vector<types::IndexEntry>& pending) {
    std::vector<types::IndexEntry> batch = std::move(pending);
    pending.clear();
    pending.reserve(kInitialBatchEntries);
    return batch;
}

float read_fraction(std::uint64_t bytes_read, std::uint64_t size) {
    // The file may have grown since its size was taken.
    return std::min(static_cast<float>(bytes_read) / static_cast<float>(size), 1.0f);
}

struct Opened {
    entries::OpenedFilePtr file;
    std::uint64_t size = 0;
};

base::Result<Opened> open_and_size(const std::string& path) {
    auto file = open_source_file(path);
    if (!file) return file.take_error();
    struct stat st {};
    if (::fstat((*file)->fd.get(), &st) != 0) return base::make_error(base::os_error_text(errno));
    return Opened{std::move(file).value(), static_cast<std::uint64_t>(st.st_size)};
}

// What the initial read carries from one step to the next.
struct InitialRead {
    InitialRead(const FileTask& task, std::uint64_t file_size)
        : reader(task.file->fd.get()), indexer(task.source_id, task.seq_counter, task.file_name), size(file_size) {
        out.entries.reserve(kInitialBatchEntries);
    }

    FileLineReader reader;
    ingest::LineIndexer indexer;
    ingest::LineIndexOutput out;  // its entries are the pending list
    std::uint64_t size;
    std::uint64_t bytes_read = 0;
};

// Reads and indexes lines until a batch is pending, kYieldEveryBytes are read, or the file ends
// (true). Blocking: runs on the pool.
base::Result<bool> read_step(InitialRead& r) {
    const std::uint64_t step_start = r.bytes_read;
    for (;;) {
        auto line = r.reader.next_line();
        if (!line) return line.take_error();
        if (!line.value()) return true;
        const std::string_view text = *line.value();
        const std::uint64_t offset = r.bytes_read;
        r.bytes_read += text.size();
        r.indexer.push_line(offset, text, ingest::Progress{r.bytes_read, r.size}, std::nullopt, r.out);
        // The format is recorded before anything is appended.
        if (r.out.format_detected) return false;
        if (r.out.entries.size() >= kInitialBatchEntries) return false;
        // Lines that make no entries (blank ones, one long multi-line entry) end a step too.
        if (r.bytes_read - step_start >= kYieldEveryBytes) return false;
    }
}

}  // namespace

asio::awaitable<base::Result<void>> load_initial_content(FileTask& task) {
    namespace notify = ingest::notify;
    auto open_job = [path = task.path] { return open_and_size(path); };
    auto opened = co_await ::trawlex::runtime::run_blocking(*task.pool, std::move(open_job));
    if (!opened) co_return opened.take_error();
    begin_file(task, std::move(opened->file));
    const std::uint64_t size = opened->size;

    // Nothing to index yet; the format is detected from the first lines the tail reads.
    if (size == 0) co_return notify::send_source_status(*task.channel, task.source_id, "active", std::nullopt, std::nullopt);

    InitialRead r(task, size);
    std::uint32_t batches = 0;
    for (;;) {
        // Each step runs on the pool and comes back, so a large file holds no worker.
        auto step_job = [&r] { return read_step(r); };
        auto step = co_await ::trawlex::runtime::run_blocking(*task.pool, std::move(step_job));
        if (!step) co_return step.take_error();
        if (r.out.format_detected) record_detected_format(task, std::exchange(r.out.format_detected, nullptr));
        if (task.stop_requested()) co_return base::Result<void>();
        if (step.value()) break;
        if (r.out.entries.size() < kInitialBatchEntries) continue;

        ++batches;
        const auto count = ingest::BatchAppender::append_entries(take_batch(r.out.entries), *task.index);
        if (batches % kProgressEveryBatches == 0) {
            const auto progress = read_fraction(r.bytes_read, size);
            auto loading = notify::send_source_status(*task.channel, task.source_id, "loading", std::nullopt, progress);
            if (!loading) co_return loading;
            auto total = notify::send_total_count(*task.channel, count);
            if (!total) co_return total;
        }
    }

    r.indexer.finish(r.out);
    if (r.out.format_detected) record_detected_format(task, std::exchange(r.out.format_detected, nullptr));
    if (task.stop_requested()) co_return base::Result<void>();
    const auto count = ingest::BatchAppender::append_entries(std::move(r.out.entries), *task.index);
    auto total = notify::send_total_count(*task.channel, count);
    if (!total) co_return total;
    task.tail_offset = r.bytes_read;
    task.seen_length = r.bytes_read;
    co_return notify::send_source_status(*task.channel, task.source_id, "active", std::nullopt, std::nullopt);
}

}  // namespace trawlex::sources::file
