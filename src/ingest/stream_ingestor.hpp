#pragma once
// Indexes the lines of a streamed source: each line is stored in the source's session file first
// and indexed at the offset where it was stored; entries reach the index in batches of 100 or more
// or on the source task's tick, which the task asks for while `wants_tick()`. The page is told the count at most once per `kCountInterval` (a fast
// stream would otherwise keep the window busy with counts), always at the tick after an append and
// at the last flush, so the last count it sees is exact. The entry the indexer holds back for
// continuation lines is released once the stream has been quiet for `kQuietTime`, so a stream that
// pauses shows its last line.

#include "base/result.hpp"
#include "ingest/line_batch.hpp"
#include "ingest/line_indexer.hpp"
#include "ingest/session_writer.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/channel.hpp"
#include "storage/shared_index.hpp"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace trawlex::ingest {

class StreamIngestor {
public:
    static constexpr std::size_t kBatchSize = 100;
    static constexpr std::chrono::milliseconds kCountInterval{50};
    // Continuation lines come with the line they continue, not a second later; a held-back entry
    // waits no longer than this for them (as a file's unterminated last line does).
    static constexpr std::chrono::milliseconds kQuietTime{1000};

    StreamIngestor(base::Uuid source_id, std::shared_ptr<SeqCounter> seq_counter);

    // From now on index_records_in_pieces indexes large batches of records in up to `pieces`
    // pieces on `pool` once the format is known (index_lines_in_pieces), with the same outcome.
    void index_in_pieces_on(::trawlex::runtime::BlockingPool& pool, std::size_t pieces) {
        pool_ = &pool;
        pieces_ = pieces;
    }

    base::Result<void> ingest_line(std::string_view line, SessionWriter& writer, storage::SharedIndex& index,
                                   runtime::Channel& channel);
    // `timestamp_ms` stands in for lines without timestamp text (the Docker engine's time stamp).
    base::Result<void> ingest_line_with_ts(std::optional<std::int64_t> timestamp_ms, std::string_view line,
                                           SessionWriter& writer, storage::SharedIndex& index,
                                           runtime::Channel& channel);
    // The same for many lines at once: the non-blank ones are stored with one write, then
    // indexed in order and appended together.
    base::Result<void> ingest_lines(const LineBatch& lines, SessionWriter& writer, storage::SharedIndex& index,
                                    runtime::Channel& channel);

    // `ingest_lines` in two steps, so that storing can run on the input's own thread while the
    // task indexes what came before. The first stores the non-blank lines, trimmed, as records
    // that each end in "\n" (`records`), and where each starts (`offsets`; on an error, those
    // stored before it).
    static base::Result<void> store_lines(const LineBatch& lines, SessionWriter& writer, LineBatch& records,
                                          std::vector<std::uint64_t>& offsets);
    // Then indexes the first `offsets.size()` records, in order.
    base::Result<void> index_records(const LineBatch& records, std::span<const std::uint64_t> offsets,
                                     storage::SharedIndex& index, runtime::Channel& channel);
    // The same for a task on the runtime: a large batch is indexed in pieces on the pool given to
    // index_in_pieces_on, which are awaited, so that no runtime worker waits for them.
    asio::awaitable<base::Result<void>> index_records_in_pieces(LineBatch records, std::vector<std::uint64_t> offsets,
                                                                storage::SharedIndex& index, runtime::Channel& channel);
    // Appends what is pending and sends the count of the last append if it has not gone yet; the
    // entry the indexer holds back for continuation lines stays.
    base::Result<void> flush(storage::SharedIndex& index, runtime::Channel& channel);
    // The last flush of a reading loop: releases the held-back entry too.
    base::Result<void> finish(storage::SharedIndex& index, runtime::Channel& channel);
    // The tick's flush: when no line has come for `kQuietTime` by `now`, the held-back entry is
    // released first, as by `finish`; a line that would have joined it starts its own entry then,
    // as after a file's end.
    base::Result<void> flush_on_tick(storage::SharedIndex& index, runtime::Channel& channel,
                                     std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

    // Something is left for flush_on_tick: entries not yet appended, a count not yet sent, or a
    // line within the quiet time (what it left held back is released once that has passed).
    bool wants_tick() const { return !pending_.empty() || unsent_count_ || last_line_at_; }

    std::size_t pending_count() const { return pending_.size(); }
    const base::Uuid& source_id() const { return source_id_; }

private:
    base::Result<void> append_pending(storage::SharedIndex& index, runtime::Channel& channel);
    base::Result<void> send_unsent_count(runtime::Channel& channel);
    void take_output(storage::SharedIndex& index, runtime::Channel& channel);
    void note_line() { last_line_at_ = std::chrono::steady_clock::now(); }
    void take_pending(storage::SharedIndex& index);
    static void collect_records(const LineBatch& lines, LineBatch& records);
    base::Result<void> index_stored(std::uint64_t offset, std::string_view line, std::optional<std::int64_t> timestamp_ms,
                                    storage::SharedIndex& index, runtime::Channel& channel);

    LineIndexer indexer_;
    std::shared_ptr<SeqCounter> seq_counter_;
    ::trawlex::runtime::BlockingPool* pool_ = nullptr;
    std::size_t pieces_ = 1;
    std::vector<types::IndexEntry> pending_;
    base::Uuid source_id_;
    LineIndexOutput output_;
    std::string stored_;
    LineBatch records_;
    std::vector<std::uint64_t> offsets_;
    // The count of the last append while the page has not been told it.
    std::optional<std::uint64_t> unsent_count_;
    std::optional<std::chrono::steady_clock::time_point> count_sent_at_;
    // When the last line was indexed; none once the quiet time released what it left held back.
    std::optional<std::chrono::steady_clock::time_point> last_line_at_;
};

}  // namespace trawlex::ingest
