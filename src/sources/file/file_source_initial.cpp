#include "base/os_error.hpp"
#include "ingest/batch.hpp"
#include "ingest/notify.hpp"
#include "runtime/run_blocking.hpp"
#include "sources/file/file_source.hpp"
#include "sources/file/file_source_chunks.hpp"
#include "sources/file/file_source_lines.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <utility>

namespace trawlex::sources::file {

namespace {

namespace notify = ingest::notify;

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
    // Only a regular file is read at several places at once.
    bool regular = false;
};

base::Result<Opened> open_and_size(const std::string& path) {
    auto file = open_source_file(path);
    if (!file) return file.take_error();
    struct stat st {};
    if (::fstat((*file)->fd.get(), &st) != 0) return base::make_error(base::os_error_text(errno));
    return Opened{std::move(file).value(), static_cast<std::uint64_t>(st.st_size), S_ISREG(st.st_mode)};
}

// Whether a regular file whose size reads 0 holds content all the same (those of /proc do). One
// that a writer has just begun tells its size by now, and is read as a growing file. Blocking.
base::Result<bool> holds_content_despite_zero_size(int fd) {
    char byte = 0;
    ssize_t n = 0;
    do {
        n = ::pread(fd, &byte, 1, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return base::make_error(base::os_error_text(errno));
    if (n == 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return base::make_error(base::os_error_text(errno));
    return st.st_size == 0;
}

// What the initial read carries from one step to the next.
struct InitialRead {
    InitialRead(const FileTask& task, std::uint64_t file_size, std::shared_ptr<ingest::SeqCounter> counter)
        : reader(task.current.file->fd.get()),
          indexer(task.source_id, std::move(counter), task.file_name, nullptr, task.current.file->modified),
          size(file_size) {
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

// Reads on while the last line read was a piece of a long line, so that what follows begins a
// line of the file. False at the end of the file. Blocking.
base::Result<bool> read_to_line_start(InitialRead& r) {
    while (!r.reader.at_line_start()) {
        auto line = r.reader.next_line();
        if (!line) return line.take_error();
        if (!line.value()) return false;
        const std::uint64_t offset = r.bytes_read;
        r.bytes_read += line.value()->size();
        r.indexer.push_line(offset, *line.value(), ingest::Progress{r.bytes_read, r.size}, std::nullopt, r.out);
    }
    return true;
}

// One read step on the pool, which hands a large file's read back to the task between steps so
// that it holds no worker; a format it detects is recorded at once. True at the end of the file.
asio::awaitable<base::Result<bool>> run_read_step(FileTask& task, InitialRead& r) {
    auto step_job = [&r] { return read_step(r); };
    auto step = co_await ::trawlex::runtime::run_blocking(*task.pool, std::move(step_job));
    if (r.out.format_detected) record_detected_format(task, std::exchange(r.out.format_detected, nullptr));
    co_return step;
}

// The indexer's last entry at the end of the file, and a format its last lines told.
void finish_indexing(FileTask& task, InitialRead& r) {
    r.indexer.finish(r.out);
    if (r.out.format_detected) record_detected_format(task, std::exchange(r.out.format_detected, nullptr));
}

// "loading" with the fraction read, then the count the last append gave.
base::Result<void> send_progress(FileTask& task, std::uint64_t read_to, std::uint64_t size, std::uint64_t count) {
    auto loading = notify::send_source_status(*task.channel, task.source_id, "loading", std::nullopt,
                                              read_fraction(read_to, size));
    if (!loading) return loading;
    return notify::send_total_count(*task.channel, count);
}

// The end of the initial read: what is pending in one append, its count, and "active". The
// tail's lines follow the last entry, of `held_ms`, if there was one.
base::Result<void> end_initial_read(FileTask& task, std::vector<types::IndexEntry> rest, std::uint64_t bytes_read,
                                    std::optional<std::int64_t> held_ms) {
    if (held_ms) tail_line_indexer(task).follow_finished_entry(*held_ms);
    const auto count = ingest::BatchAppender::append_entries(std::move(rest), *task.index);
    auto total = notify::send_total_count(*task.channel, count);
    if (!total) return total;
    task.current.tail_offset = bytes_read;
    task.current.seen_length = bytes_read;
    return notify::send_source_status(*task.channel, task.source_id, "active", std::nullopt, std::nullopt);
}

// The initial read line by line in one pass; `r` is still at the file's start.
asio::awaitable<base::Result<void>> read_in_one_pass(FileTask& task, InitialRead& r) {
    const std::uint64_t size = r.size;
    std::uint32_t batches = 0;
    for (;;) {
        auto step = co_await run_read_step(task, r);
        if (!step) co_return step.take_error();
        if (task.stop_requested()) co_return base::Result<void>();
        if (step.value()) break;
        if (r.out.entries.size() < kInitialBatchEntries) continue;

        ++batches;
        const auto count = ingest::BatchAppender::append_entries(take_batch(r.out.entries), *task.index);
        if (batches % kProgressEveryBatches == 0) {
            if (auto sent = send_progress(task, r.bytes_read, size, count); !sent) co_return sent;
        }
    }

    finish_indexing(task, r);
    if (task.stop_requested()) co_return base::Result<void>();
    co_return end_initial_read(task, std::move(r.out.entries), r.bytes_read, r.indexer.finished_entry_time());
}

// Where a read in chunks reports progress: each time the entries appended pass another
// kProgressEveryBatches batches' worth, as a single pass does. Appends are cut there, and the
// report is sent at once, so that it tells the count at that point. Used by one thread at a time.
class ProgressCadence {
public:
    ProgressCadence(FileTask& task, std::uint64_t size) : task_(task), size_(size) {}

    // How many entries may be appended before the next report is due.
    std::size_t until_next() const { return static_cast<std::size_t>(kEvery - appended_ % kEvery); }
    // After an append of `entries` (at most until_next()) that read to `read_to` and gave `count`.
    base::Result<void> appended(std::size_t entries, std::uint64_t read_to, std::uint64_t count) {
        appended_ += entries;
        if (appended_ % kEvery != 0) return {};
        return send_progress(task_, read_to, size_, count);
    }

private:
    static constexpr std::uint64_t kEvery = std::uint64_t{kInitialBatchEntries} * kProgressEveryBatches;
    FileTask& task_;
    std::uint64_t size_;
    std::uint64_t appended_ = 0;
};

// Appends a batch in file order, cut where a report is due. The stored entries' lists go back to
// `lists`, when there is one, once appended.
base::Result<void> append_in_parts(storage::PreparedBatch batch, storage::SharedIndex& index, ProgressCadence& cadence,
                                   RecycledLists<storage::CompactEntry>* lists = nullptr) {
    while (batch.size() > 0) {
        storage::PreparedBatch rest = storage::split_prepared(batch, cadence.until_next());
        const storage::CompactEntry& last = batch.entries.back();
        const std::uint64_t read_to = last.start_offset + last.length();
        const auto count = ingest::BatchAppender::append_prepared(batch, index);
        if (auto sent = cadence.appended(batch.size(), read_to, count); !sent) return sent;
        if (lists) lists->give(std::move(batch.entries));
        batch = std::move(rest);
    }
    return {};
}

// Chunk jobs that are still running once the read has ended stop at their next line.
struct AbandonChunksOnExit {
    ChunkSource& source;
    ~AbandonChunksOnExit() { source.abandoned.store(true, std::memory_order_relaxed); }
};

// However a read in chunks ends (at its end, stopped, or failed), the chunks still started are
// abandoned and waited for, the lists handed from chunk to chunk are freed, and the heap's free
// pages go back to the system: the workers' heaps would keep those of the freed lists, tens of
// megabytes.
asio::awaitable<void> release_chunk_memory(FileTask& task, std::shared_ptr<ChunkSource> source,
                                           std::deque<std::future<base::Result<IndexedChunk>>> in_flight) {
    source->abandoned.store(true, std::memory_order_relaxed);
    auto release_job = [source = std::move(source), in_flight = std::move(in_flight),
                        give_back = task.initial_read.give_back_memory]() mutable {
        for (auto& chunk : in_flight)
            if (chunk.valid()) chunk.wait();
        in_flight.clear();
        source->free_lists();
        give_back();
        return true;
    };
    co_await ::trawlex::runtime::run_blocking(*task.pool, std::move(release_job));
}

// The initial read in chunks. The format is detected from the first lines as a single pass does
// it; the rest of the file is then indexed in chunks, `workers` at a time, and joined in file
// order. Every entry is numbered when it is joined, so the numbers follow the file's order.
asio::awaitable<base::Result<void>> read_in_chunks(FileTask& task, InitialRead& r) {
    const std::uint64_t size = r.size;
    for (;;) {
        auto step = co_await run_read_step(task, r);
        if (!step) co_return step.take_error();
        if (task.stop_requested()) co_return base::Result<void>();
        if (r.indexer.format()) break;
        if (!step.value()) continue;
        // The file ended before its lines told the format (its last lines are blank).
        finish_indexing(task, r);
        if (task.stop_requested()) co_return base::Result<void>();
        number_in_order(r.out.entries, *task.seq_counter);
        co_return end_initial_read(task, std::move(r.out.entries), r.bytes_read, r.indexer.finished_entry_time());
    }
    // Chunks begin where lines of the file begin, not within the pieces of a long line.
    auto line_start_job = [&r] { return read_to_line_start(r); };
    if (auto at_start = co_await ::trawlex::runtime::run_blocking(*task.pool, std::move(line_start_job)); !at_start) {
        co_return at_start.take_error();
    }

    // The join jobs use it one after the other.
    ProgressCadence cadence(task, size);
    std::vector<types::IndexEntry> first_entries = std::move(r.out.entries);
    const std::size_t first_count = first_entries.size();
    number_in_order(first_entries, *task.seq_counter);
    if (auto added = append_in_parts(ingest::BatchAppender::prepare(std::move(first_entries)), *task.index, cadence);
        !added) {
        co_return added;
    }

    const InitialReadOptions& options = task.initial_read;
    const std::uint64_t chunk_bytes = std::max<std::uint64_t>(options.chunk_bytes, 1);
    const std::size_t workers = std::max<std::size_t>(options.workers, 1);
    auto source = std::make_shared<ChunkSource>(workers);
    source->file = task.current.file;
    source->format = r.indexer.format();
    source->source_id = task.source_id;
    source->file_name = task.file_name;
    source->size = size;
    source->buffer_bytes = static_cast<std::size_t>(std::clamp<std::uint64_t>(chunk_bytes, 4096, kReadBufferBytes));
    source->stopped = task.stopped;
    source->index = task.index;
    // From what the first lines made, with room for shorter entries further on.
    const std::uint64_t bytes_per_entry = std::max<std::uint64_t>(r.bytes_read / std::max<std::size_t>(first_count, 1), 16);
    source->expected_entries = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_bytes / bytes_per_entry * 5 / 4 + 16, 1u << 20));
    AbandonChunksOnExit abandon{*source};
    ChunkJoiner joiner(source, std::move(r.indexer), r.bytes_read, task.seq_counter);

    // One chunk at least: what a writer appended since the size was taken is read to its end.
    const std::uint64_t from = r.bytes_read;
    const std::uint64_t chunks = from < size ? (size - from + chunk_bytes - 1) / chunk_bytes : 1;
    // Chunks started ahead of the join, so that no worker waits for it: twice as many as parse.
    const std::size_t ahead = 2 * workers;
    std::deque<std::future<base::Result<IndexedChunk>>> in_flight;
    std::uint64_t next = 0;
    const auto start_next = [&] {
        const std::uint64_t nominal = from + next * chunk_bytes;
        const std::uint64_t to = next + 1 == chunks ? UINT64_MAX : nominal + chunk_bytes;
        in_flight.push_back(start_chunk(*task.pool, source, nominal, to, next == 0));
        ++next;
    };
    while (in_flight.size() < ahead && next < chunks) start_next();

    base::Result<void> joined;
    while (!in_flight.empty()) {
        // The join and the append of one chunk in one job, while the workers parse the next ones.
        auto join_job = [&joiner, &cadence, &source, index = task.index,
                         chunk = std::move(in_flight.front())]() mutable -> base::Result<void> {
            auto indexed = chunk.get();
            if (!indexed) return indexed.take_error();
            auto joined = joiner.join(std::move(indexed).value());
            if (!joined) return joined.take_error();
            if (source->should_stop()) return {};
            auto before = ingest::BatchAppender::prepare(std::move(joined->before));
            if (auto added = append_in_parts(std::move(before), *index, cadence); !added) return added;
            return append_in_parts(std::move(joined->own), *index, cadence, &source->stored_lists);
        };
        in_flight.pop_front();
        while (in_flight.size() + 1 < ahead && next < chunks) start_next();
        auto appended = co_await ::trawlex::runtime::run_blocking(*task.pool, std::move(join_job));
        if (task.stop_requested()) break;
        if (!appended) {
            joined = appended.take_error();
            break;
        }
    }

    co_await release_chunk_memory(task, source, std::move(in_flight));
    if (!joined) co_return joined;
    if (task.stop_requested()) co_return base::Result<void>();
    std::vector<types::IndexEntry> rest = joiner.finish();
    co_return end_initial_read(task, std::move(rest), joiner.end(), joiner.last_entry_time());
}

}  // namespace

asio::awaitable<base::Result<void>> load_initial_content(FileTask& task) {
    auto open_job = [path = task.path] { return open_and_size(path); };
    auto opened = co_await ::trawlex::runtime::run_blocking(*task.pool, std::move(open_job));
    if (!opened) co_return opened.take_error();
    begin_file(task, std::move(opened->file));
    const std::uint64_t size = opened->size;

    if (size == 0 && opened->regular) {
        auto peek_job = [file = task.current.file] { return holds_content_despite_zero_size(file->fd.get()); };
        auto sizeless = co_await ::trawlex::runtime::run_blocking(*task.pool, std::move(peek_job));
        if (!sizeless) co_return sizeless.take_error();
        if (sizeless.value()) {
            task.length_known = false;
            InitialRead r(task, size, task.seq_counter);
            co_return co_await read_in_one_pass(task, r);
        }
    }
    // Nothing to index yet; the format is detected from the first lines the tail reads.
    if (size == 0) co_return notify::send_source_status(*task.channel, task.source_id, "active", std::nullopt, std::nullopt);

    if (task.initial_read.parallel && opened->regular) {
        // Entries are numbered as they are joined, not by the first lines' indexer.
        InitialRead r(task, size, std::make_shared<ingest::SeqCounter>(0));
        co_return co_await read_in_chunks(task, r);
    }
    InitialRead r(task, size, task.seq_counter);
    co_return co_await read_in_one_pass(task, r);
}

}  // namespace trawlex::sources::file
