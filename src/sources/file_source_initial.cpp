#include "base/os_error.hpp"
#include "base/unique_fd.hpp"
#include "ingest/batch.hpp"
#include "ingest/notify.hpp"
#include "sources/file_source.hpp"
#include "sources/file_source_lines.hpp"

#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace trawlex::sources::file {

namespace {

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

}  // namespace

asio::awaitable<base::Result<void>> load_initial_content(FileTask& task) {
    namespace notify = ingest::notify;
    base::UniqueFd fd(::open(task.path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) co_return base::make_error(base::os_error_text(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) co_return base::make_error(base::os_error_text(errno));
    const auto size = static_cast<std::uint64_t>(st.st_size);

    // Nothing to index yet; the format is detected from the first lines the tail reads.
    if (size == 0) co_return notify::send_source_status(*task.channel, task.source_id, "active", std::nullopt, std::nullopt);

    const auto executor = co_await asio::this_coro::executor;
    FileLineReader reader(fd.get());
    ingest::LineIndexer indexer(task.source_id, task.seq_counter, task.file_name);
    ingest::LineIndexOutput out;  // its entries are the pending list
    out.entries.reserve(kInitialBatchEntries);
    std::uint64_t bytes_read = 0;
    std::uint32_t batches = 0;
    std::uint64_t yielded_at = 0;
    for (;;) {
        auto line = reader.next_line();
        if (!line) co_return line.take_error();
        if (!line.value()) break;
        const std::string_view text = *line.value();
        const std::uint64_t offset = bytes_read;
        bytes_read += text.size();
        indexer.push_line(offset, text, ingest::Progress{bytes_read, size}, std::nullopt, out);
        if (out.format_detected) record_detected_format(task, std::exchange(out.format_detected, nullptr));
        if (out.entries.size() < kInitialBatchEntries) {
            // Lines that make no entries (blank ones, one long multi-line entry) yield too.
            if (bytes_read - yielded_at < kYieldEveryBytes) continue;
            yielded_at = bytes_read;
            if (task.stop_requested()) co_return base::Result<void>();
            co_await asio::post(executor, asio::use_awaitable);
            continue;
        }
        yielded_at = bytes_read;

        if (task.stop_requested()) co_return base::Result<void>();
        ++batches;
        const auto count = ingest::BatchAppender::append_entries(take_batch(out.entries), *task.index);
        if (batches % kProgressEveryBatches == 0) {
            const auto progress = read_fraction(bytes_read, size);
            auto loading = notify::send_source_status(*task.channel, task.source_id, "loading", std::nullopt, progress);
            if (!loading) co_return loading;
            auto total = notify::send_total_count(*task.channel, count);
            if (!total) co_return total;
        }
        // A large file must not hold a worker for the whole read.
        co_await asio::post(executor, asio::use_awaitable);
    }

    indexer.finish(out);
    if (out.format_detected) record_detected_format(task, std::exchange(out.format_detected, nullptr));
    if (task.stop_requested()) co_return base::Result<void>();
    const auto count = ingest::BatchAppender::append_entries(std::move(out.entries), *task.index);
    auto total = notify::send_total_count(*task.channel, count);
    if (!total) co_return total;
    task.tail_offset = bytes_read;
    co_return notify::send_source_status(*task.channel, task.source_id, "active", std::nullopt, std::nullopt);
}

}  // namespace trawlex::sources::file
