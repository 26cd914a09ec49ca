/*
 * Indexes a file in byte ranges that can run in parallel on a pool, then joins the results in file
 * order. Each range gets an indexer of its own, which cannot know the entry open before it, so
 * index_chunk records where its first independent line begins. ChunkJoiner reads the lines before
 * that point again, with the pending entry carried over from the chunks before, and only then
 * gives out sequence numbers. Calls to join must follow file order, as the pending entry and the
 * numbers pass from one call to the next; finish releases the last entry.
 */
#include "sources/file_source_chunks.hpp"

#include "sources/file_source_lines.hpp"

#include <algorithm>
#include <exception>
#include <utility>

namespace trawlex::sources::file {

namespace {

// Chunks are numbered when they are joined; their own indexers count from 0 for nothing.
ingest::LineIndexer chunk_indexer(const ChunkSource& source) {
    return ingest::LineIndexer(source.source_id, std::make_shared<ingest::SeqCounter>(0), source.file_name,
                               source.format);
}

}  // namespace

base::Result<IndexedChunk> index_chunk(const ChunkSource& source, std::uint64_t from, std::uint64_t to, bool first) {
    IndexedChunk chunk;
    const int fd = source.file->fd.get();
    std::uint64_t start = from;
    if (!first) {
        auto found = next_line_start(fd, from, std::min(to, source.size));
        if (!found) return found.take_error();
        // No line begins in this range, so it has no entries of its own; the text belongs to a
        // line that an earlier chunk reads to its end.
        if (!found.value()) {
            chunk.empty = true;
            return chunk;
        }
        start = *found.value();
    }
    chunk.start = start;

    ingest::LineIndexer indexer = chunk_indexer(source);
    indexer.pass_over_leading_continuations();
    ingest::LineIndexOutput out;
    FileLineReader reader(fd, start, source.buffer_bytes);
    for (;;) {
        // A line belongs to the chunk it starts in: with to = 100, a line from 90 to 130 is read
        // whole here and the chunk ends at 130. From source.size on the break no longer applies,
        // and reading goes on to the end of the file.
        const std::uint64_t offset = start + reader.consumed();
        // The line where the next chunk begins (see ChunkSource::size).
        if (offset >= to && offset < source.size && reader.at_line_start()) break;
        if (source.should_stop()) {
            chunk.stopped = true;
            return chunk;
        }
        auto line = reader.next_line();
        if (!line) return line.take_error();
        if (!line.value()) break;
        indexer.push_line(offset, *line.value(), std::nullopt, std::nullopt, out);
    }
    chunk.end = start + reader.consumed();
    // Unset if the chunk has no independent line; the joiner then reads all of it again.
    chunk.independent_from = indexer.first_independent_line();
    chunk.entries = std::move(out.entries);
    chunk.last_pending = indexer.take_pending();
    return chunk;
}

std::future<base::Result<IndexedChunk>> start_chunk(::trawlex::runtime::BlockingPool& pool,
                                                    std::shared_ptr<const ChunkSource> source, std::uint64_t from,
                                                    std::uint64_t to, bool first) {
    // Shared with the job, so the promise outlives this call; the job's copy of the source pointer
    // does the same for the open file.
    auto promise = std::make_shared<std::promise<base::Result<IndexedChunk>>>();
    auto future = promise->get_future();
    pool.submit([promise, source = std::move(source), from, to, first] {
        try {
            promise->set_value(index_chunk(*source, from, to, first));
        } catch (...) {
            // Handed to whoever calls get on the future instead of escaping into the pool's
            // worker.
            promise->set_exception(std::current_exception());
        }
    });
    return future;
}

void number_in_order(std::vector<types::IndexEntry>& entries, ingest::SeqCounter& counter) {
    if (entries.empty()) return;
    // Reserves a whole block in one step: a counter at 40 and three entries give 40, 41 and 42 and
    // leave 43.
    std::uint64_t seq = counter.fetch_add(entries.size(), std::memory_order_relaxed);
    for (auto& e : entries) e.seq = seq++;
}

ChunkJoiner::ChunkJoiner(std::shared_ptr<const ChunkSource> source, std::optional<types::IndexEntry> pending,
                         std::uint64_t end, std::shared_ptr<ingest::SeqCounter> counter)
    : source_(std::move(source)), pending_(std::move(pending)), end_(end), counter_(std::move(counter)) {}

base::Result<std::vector<types::IndexEntry>> ChunkJoiner::index_leading_lines(const IndexedChunk& chunk) {
    const std::uint64_t until = chunk.independent_from.value_or(chunk.end);
    ingest::LineIndexer indexer = chunk_indexer(*source_);
    if (pending_) indexer.continue_entry(*pending_);
    ingest::LineIndexOutput out;
    // No larger than the range, so 300 leading bytes take a 300-byte buffer, not a full one. join
    // calls this only for a range that is not empty.
    const auto buffer = static_cast<std::size_t>(std::min<std::uint64_t>(until - chunk.start, kReadBufferBytes));
    FileLineReader reader(source_->file->fd.get(), chunk.start, buffer);
    while (chunk.start + reader.consumed() < until) {
        if (source_->should_stop()) break;
        const std::uint64_t offset = chunk.start + reader.consumed();
        auto line = reader.next_line();
        if (!line) return line.take_error();
        if (!line.value()) break;
        indexer.push_line(offset, *line.value(), std::nullopt, std::nullopt, out);
    }
    // What is still open here passes on, to the chunk's first independent line or, if it has none,
    // to the next chunk.
    pending_ = indexer.take_pending();
    return std::move(out.entries);
}

base::Result<std::vector<types::IndexEntry>> ChunkJoiner::join(IndexedChunk chunk) {
    std::vector<types::IndexEntry> out;
    if (chunk.empty || chunk.stopped) return out;
    if (chunk.independent_from.value_or(chunk.end) > chunk.start) {
        auto leading = index_leading_lines(chunk);
        if (!leading) return leading.take_error();
        out = std::move(leading).value();
    }
    // The chunk's first independent line ends what is pending before it.
    if (chunk.independent_from) {
        // File order: entries closed among the leading lines, then the one left open by them, then
        // the chunk's own.
        if (pending_) out.push_back(*pending_);
        if (out.empty()) {
            out = std::move(chunk.entries);
        } else {
            out.insert(out.end(), chunk.entries.begin(), chunk.entries.end());
        }
        // Held back without a number, since the next chunk may begin with lines that belong to it.
        pending_ = chunk.last_pending;
    }
    end_ = chunk.end;
    number_in_order(out, *counter_);
    return out;
}

std::optional<types::IndexEntry> ChunkJoiner::finish() {
    // Taking the entry out makes a second call return nothing and use up no number.
    std::optional<types::IndexEntry> last = std::exchange(pending_, std::nullopt);
    if (last) last->seq = counter_->fetch_add(1, std::memory_order_relaxed);
    return last;
}

}  // namespace trawlex::sources::file
