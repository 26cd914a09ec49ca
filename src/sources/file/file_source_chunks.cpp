/*
 * Splits a file's remaining text among pool jobs and puts their results back into file order.
 * start_chunk queues index_chunk, which finds its own first line, parses with a private indexer
 * and returns sorted entries with provisional numbers through a future. A ChunkJoiner then takes
 * the results one at a time in file order, carrying the pending entry and last time from chunk to
 * chunk in its own indexer. Final sequence numbers come from the shared counter only there, so
 * jobs may finish in any order, but join must be called in file order and finish after the last
 * join.
 */
#include "sources/file/file_source_chunks.hpp"

#include "sources/file/file_source_lines.hpp"

#include <algorithm>
#include <exception>
#include <utility>

namespace trawlex::sources::file {

namespace {

// Chunks are numbered when they are joined; their own indexers count from 0 for nothing.
ingest::LineIndexer chunk_indexer(const ChunkSource& source) {
    return ingest::LineIndexer(source.source_id, std::make_shared<ingest::SeqCounter>(0), source.file_name,
                               source.format, source.file->modified);
}

}  // namespace

base::Result<IndexedChunk> index_chunk(const ChunkSource& source, std::uint64_t from, std::uint64_t to, bool first) {
    IndexedChunk chunk;
    const int fd = source.file->fd.get();
    std::uint64_t start = from;
    if (!first) {
        // With size 250 and ranges of 100 bytes, a line from 90 to 230 is read whole by the first
        // chunk. The second finds no line start between 100 and 200 and is empty; the third starts
        // at 230, exactly where the first stopped.
        auto found = next_line_start(fd, from, std::min(to, source.size));
        if (!found) return found.take_error();
        if (!found.value()) {
            chunk.empty = true;
            return chunk;
        }
        start = *found.value();
    }
    chunk.start = start;

    // Started chunks wait here for a turn, so that no more than the read's workers parse at once.
    source.turns.acquire();
    // Gives the turn back on every way out, errors, stops and exceptions included. A turn that was
    // kept would leave one worker fewer for the chunks still waiting in acquire().
    struct Release {
        std::counting_semaphore<>& turns;
        ~Release() { turns.release(); }
    } release{source.turns};

    ingest::LineIndexer indexer = chunk_indexer(source);
    indexer.pass_over_leading_continuations();
    ingest::LineIndexOutput out;
    // A recycled list may still hold another chunk's entries; clearing it keeps its capacity.
    out.entries = source.entry_lists.take();
    out.entries.clear();
    out.entries.reserve(source.expected_entries);
    FileLineReader reader(fd, start, source.buffer_bytes, source.read_buffers.take());
    for (;;) {
        const std::uint64_t offset = start + reader.consumed();
        // The line where the next chunk begins (see ChunkSource::size).
        if (offset >= to && offset < source.size && reader.at_line_start()) break;
        if (source.should_stop()) {
            chunk.stopped = true;
            return chunk;
        }
        auto line = reader.next_line();
        if (!line) return line.take_error();
        // The end of the file ends the last chunk, whose `to` is beyond any offset.
        if (!line.value()) break;
        indexer.push_line(offset, *line.value(), std::nullopt, std::nullopt, out);
    }
    chunk.end = start + reader.consumed();
    chunk.independent_from = indexer.first_independent_line();
    chunk.last_ms = indexer.finished_entry_time();
    chunk.last_pending = indexer.take_pending();
    // The pending entry is passed too, since a chunk with a single entry has nothing in the list.
    chunk.first_ms = ingest::first_entry_time(out.entries, chunk.last_pending);
    // The sort by time and the stored form are made here, on all workers, not in the join.
    for (std::size_t i = 0; i < out.entries.size(); ++i) out.entries[i].seq = i;
    chunk.entries = storage::prepare_batch(out.entries, source.stored_lists.take());
    source.entry_lists.give(std::move(out.entries));
    source.read_buffers.give(reader.take_buffer());
    if (source.index) source.index->reserve_room(2 * chunk.entries.size());
    return chunk;
}

std::future<base::Result<IndexedChunk>> start_chunk(::trawlex::runtime::BlockingPool& pool,
                                                    std::shared_ptr<const ChunkSource> source, std::uint64_t from,
                                                    std::uint64_t to, bool first) {
    auto promise = std::make_shared<std::promise<base::Result<IndexedChunk>>>();
    auto future = promise->get_future();
    pool.submit([promise, source = std::move(source), from, to, first] {
        try {
            promise->set_value(index_chunk(*source, from, to, first));
        } catch (...) {
            // An exception is rethrown by get() in the job that joins the chunk; an error result
            // travels as an ordinary value.
            promise->set_exception(std::current_exception());
        }
    });
    return future;
}

void number_in_order(std::vector<types::IndexEntry>& entries, ingest::SeqCounter& counter) {
    if (entries.empty()) return;
    // fetch_add returns the old value: with the counter at 40, three entries get 40, 41 and 42,
    // and the next block starts at 43.
    std::uint64_t seq = counter.fetch_add(entries.size(), std::memory_order_relaxed);
    for (auto& e : entries) e.seq = seq++;
}

ChunkJoiner::ChunkJoiner(std::shared_ptr<const ChunkSource> source, ingest::LineIndexer before, std::uint64_t end,
                         std::shared_ptr<ingest::SeqCounter> counter)
    : source_(std::move(source)), indexer_(std::move(before)), end_(end), counter_(std::move(counter)) {}

base::Result<std::vector<types::IndexEntry>> ChunkJoiner::index_leading_lines(const IndexedChunk& chunk) {
    // Without an independent line the whole chunk counts as leading and is read again here.
    const std::uint64_t until = chunk.independent_from.value_or(chunk.end);
    ingest::LineIndexOutput out;
    const auto buffer = static_cast<std::size_t>(std::min<std::uint64_t>(until - chunk.start, kReadBufferBytes));
    FileLineReader reader(source_->file->fd.get(), chunk.start, buffer);
    while (chunk.start + reader.consumed() < until) {
        // The entries are incomplete after a stop; the join job checks should_stop() again before
        // it appends.
        if (source_->should_stop()) break;
        const std::uint64_t offset = chunk.start + reader.consumed();
        auto line = reader.next_line();
        if (!line) return line.take_error();
        if (!line.value()) break;
        indexer_.push_line(offset, *line.value(), std::nullopt, std::nullopt, out);
    }
    return std::move(out.entries);
}

base::Result<JoinedChunk> ChunkJoiner::join(IndexedChunk chunk) {
    JoinedChunk out;
    out.end = end_;
    // end_ stays put, so the next chunk continues from the last line really joined.
    if (chunk.empty || chunk.stopped) return out;
    if (chunk.independent_from.value_or(chunk.end) > chunk.start) {
        auto leading = index_leading_lines(chunk);
        if (!leading) return leading.take_error();
        out.before = std::move(leading).value();
    }
    // The chunk's first independent line ends what is held before it; that line always makes an
    // entry, so the chunk has its times.
    if (chunk.independent_from) {
        ingest::LineIndexOutput ended;
        ended.entries = std::move(out.before);
        if (chunk.first_ms) indexer_.end_entries_before(*chunk.first_ms, ended);
        out.before = std::move(ended.entries);
        out.own = std::move(chunk.entries);
        // This comes after the held entries are ended, because the chunk's last entry now takes
        // their place as the pending one.
        if (chunk.last_ms) indexer_.continue_after(std::move(chunk.last_pending), *chunk.last_ms);
    }
    // A chunk with no independent line leaves its pending entry in indexer_, so one entry can span
    // several chunks.
    end_ = chunk.end;
    out.end = end_;
    // Earlier lines take their numbers first: from 10, two entries here get 10 and 11, and the
    // chunk's own 0, 1, 2 become 12, 13, 14.
    number_in_order(out.before, *counter_);
    if (out.own.size() > 0) {
        storage::number_prepared_from(out.own, counter_->fetch_add(out.own.size(), std::memory_order_relaxed));
    }
    return out;
}

std::vector<types::IndexEntry> ChunkJoiner::finish() {
    ingest::LineIndexOutput out;
    indexer_.finish(out);
    // join numbers only what it hands out, so the entry held to the end gets its number here,
    // after all the others.
    number_in_order(out.entries, *counter_);
    return std::move(out.entries);
}

}  // namespace trawlex::sources::file
