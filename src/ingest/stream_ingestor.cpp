/*
 * Takes lines from a stream to the index in three stages: trim and store, index at the stored
 * offset, append in batches. The indexer writes into output_, take_output moves that on to
 * pending_, and a full pending_ goes to the shared index, which yields the count owed to the page.
 * The single-line, batch and in-pieces paths differ only in how they fill output_. Storing comes
 * first because the offsets it returns are what the entries point at.
 */
#include "ingest/stream_ingestor.hpp"

#include "base/unicode.hpp"
#include "ingest/batch.hpp"
#include "ingest/line_pieces.hpp"
#include "ingest/notify.hpp"

namespace trawlex::ingest {

namespace {

// The cast keeps bytes from 0x80 up from turning negative where char is signed. Those bytes give
// false, so a line that begins or ends with one goes to the Unicode trimming, as does one with a
// space or a control character from tab to carriage return at either end.
bool ascii_non_space(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x80 && byte != ' ' && (byte < '\t' || byte > '\r');
}

// Most lines begin and end with a visible ASCII character: nothing to trim, and no need to decode.
std::string_view trim_line(std::string_view line) {
    if (!line.empty() && ascii_non_space(line.front()) && ascii_non_space(line.back())) return line;
    return base::trim_white_space(line);
}

}  // namespace

// Members are initialised in the order the class declares them, so indexer_ copies the shared
// pointer before seq_counter_ moves from it. Declaring seq_counter_ first would hand the indexer a
// null counter.
StreamIngestor::StreamIngestor(base::Uuid source_id, std::shared_ptr<SeqCounter> seq_counter)
    : indexer_(source_id, seq_counter), seq_counter_(std::move(seq_counter)), source_id_(source_id) {}

base::Result<void> StreamIngestor::ingest_line(std::string_view line, SessionWriter& writer,
                                               storage::SharedIndex& index, runtime::Channel& channel) {
    return ingest_line_with_ts(std::nullopt, line, writer, index, channel);
}

base::Result<void> StreamIngestor::ingest_line_with_ts(std::optional<std::int64_t> timestamp_ms, std::string_view line,
                                                       SessionWriter& writer, storage::SharedIndex& index,
                                                       runtime::Channel& channel) {
    const std::string_view trimmed = trim_line(line);
    // A blank line is neither stored nor noted, so it does not extend the quiet time.
    if (trimmed.empty()) return {};
    auto offset = writer.write_line(trimmed);
    if (!offset) return offset.take_error();
    return index_stored(*offset, trimmed, timestamp_ms, index, channel);
}

void StreamIngestor::collect_records(const LineBatch& lines, LineBatch& records) {
    records.clear();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view trimmed = trim_line(lines[i]);
        // Skipped lines leave no record, so record numbers can differ from line numbers: for "a",
        // "", "b" the records are "a\n" and "b\n", and offsets[1] belongs to "b".
        if (trimmed.empty()) continue;
        records.buffer().append(trimmed);
        records.buffer().push_back('\n');
        records.end_line();
    }
}

base::Result<void> StreamIngestor::store_lines(const LineBatch& lines, SessionWriter& writer, LineBatch& records,
                                               std::vector<std::uint64_t>& offsets) {
    collect_records(lines, records);
    // Cleared before the early return: ingest_lines reuses one vector, and a batch of blank lines
    // would otherwise leave the previous batch's offsets to be indexed against no records.
    offsets.clear();
    if (records.empty()) return {};
    return writer.write_records(records, offsets);
}

base::Result<void> StreamIngestor::ingest_lines(const LineBatch& lines, SessionWriter& writer,
                                                storage::SharedIndex& index, runtime::Channel& channel) {
    // Indexing runs even when storing failed, for the lines stored before the failure. The storing
    // error is then the one reported, ahead of any from indexing.
    auto stored = store_lines(lines, writer, records_, offsets_);
    auto indexed = index_records(records_, offsets_, index, channel);
    if (!stored) return stored;
    return indexed;
}

base::Result<void> StreamIngestor::index_records(const LineBatch& records, std::span<const std::uint64_t> offsets,
                                                 storage::SharedIndex& index, runtime::Channel& channel) {
    // What was stored before a write failed is indexed all the same: the file holds it. Each
    // record keeps its "\n", so its entry ends where the next line starts.
    if (!offsets.empty()) note_line();
    // Bounded by the offsets, not the records: with five records and three offsets, only the first
    // three are indexed.
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        indexer_.push_line(offsets[i], records[i], std::nullopt, std::nullopt, output_);
        take_output(index, channel);
    }
    // Checked once after the whole batch, so one append can carry far more than kBatchSize
    // entries.
    if (pending_.size() < kBatchSize) return {};
    return append_pending(index, channel);
}

asio::awaitable<base::Result<void>> StreamIngestor::index_records_in_pieces(LineBatch records,
                                                                            std::vector<std::uint64_t> offsets,
                                                                            storage::SharedIndex& index,
                                                                            runtime::Channel& channel) {
    constexpr std::size_t kLinesPerPiece = 512;
    // Whole pieces only: 1,500 records give 1500 / 512 = 2 pieces, while 1,000 give 1 and are
    // indexed right here. 10,000 would give 19, cut to pieces_. The same direct path is taken
    // without a pool or before the format is known.
    const std::size_t pieces = std::min(pieces_, offsets.size() / kLinesPerPiece);
    if (pool_ == nullptr || pieces <= 1 || !indexer_.format()) co_return index_records(records, offsets, index, channel);
    note_line();
    auto input = std::make_shared<LinePieceInput>();
    // The coroutine owns both vectors and passes them into the shared input. `index` and `channel`
    // are only references used again after the wait, so the caller must keep them alive, and must
    // not use this ingestor for other lines until the coroutine ends.
    input->lines = std::move(records);
    input->offsets = std::move(offsets);
    co_await index_lines_in_pieces(indexer_, *seq_counter_, std::move(input), pieces, *pool_, output_);
    take_output(index, channel);
    if (pending_.size() < kBatchSize) co_return base::Result<void>();
    co_return append_pending(index, channel);
}

base::Result<void> StreamIngestor::index_stored(std::uint64_t offset, std::string_view line,
                                                std::optional<std::int64_t> timestamp_ms, storage::SharedIndex& index,
                                                runtime::Channel& channel) {
    // Indexed with the "\n" it was stored with, so the entry ends where the next line starts.
    stored_.assign(line);
    stored_.push_back('\n');
    note_line();
    indexer_.push_line(offset, stored_, std::nullopt, timestamp_ms, output_);
    take_output(index, channel);
    if (pending_.size() < kBatchSize) return {};
    return append_pending(index, channel);
}

void StreamIngestor::take_output(storage::SharedIndex& index, runtime::Channel& channel) {
    // Sent before registering, because the next call moves the format out of output_.
    if (output_.format_detected) {
        // A lost formatDetected message must not stop the stream.
        (void)notify::send_format_detected(channel, *output_.format_detected);
        index.lock()->register_source_format(source_id_, std::move(output_.format_detected));
        // Nulled so that the next call does not announce the same format again.
        output_.format_detected = nullptr;
    }
    pending_.insert(pending_.end(), output_.entries.begin(), output_.entries.end());
    output_.entries.clear();
}

base::Result<void> StreamIngestor::append_pending(storage::SharedIndex& index, runtime::Channel& channel) {
    take_pending(index);
    const auto now = std::chrono::steady_clock::now();
    // Appends are never delayed, only their counts. With a count sent at 0 ms, an append at 30 ms
    // leaves its count in unsent_count_, and one at 60 ms replaces it and sends the newer total.
    if (count_sent_at_ && now - *count_sent_at_ < kCountInterval) return {};
    return send_unsent_count(channel);
}

void StreamIngestor::take_pending(storage::SharedIndex& index) {
    std::vector<types::IndexEntry> batch;
    batch.swap(pending_);
    // The next batch is likely as large: grown once, not doubling from nothing every time.
    pending_.reserve(batch.size());
    unsent_count_ = BatchAppender::append_entries(std::move(batch), index);
}

base::Result<void> StreamIngestor::send_unsent_count(runtime::Channel& channel) {
    if (!unsent_count_) return {};
    const std::uint64_t count = *unsent_count_;
    // Cleared and timed before the send, so a count whose send fails is not tried again; the next
    // append brings a new one.
    unsent_count_.reset();
    count_sent_at_ = std::chrono::steady_clock::now();
    return notify::send_total_count(channel, count);
}

// Ignores kCountInterval, so a count held back by append_pending goes out here at the latest.
base::Result<void> StreamIngestor::flush(storage::SharedIndex& index, runtime::Channel& channel) {
    if (!pending_.empty()) take_pending(index);
    return send_unsent_count(channel);
}

base::Result<void> StreamIngestor::finish(storage::SharedIndex& index, runtime::Channel& channel) {
    // The order matters: the indexer releases its held-back entry into output_, take_output moves
    // it to pending_, and only then can flush append it.
    indexer_.finish(output_);
    take_output(index, channel);
    return flush(index, channel);
}

base::Result<void> StreamIngestor::flush_on_tick(storage::SharedIndex& index, runtime::Channel& channel,
                                                 std::chrono::steady_clock::time_point now) {
    // With the last line at 0 ms, a tick at 600 ms only flushes, while one at 1,000 ms finishes.
    // Resetting last_line_at_ makes that happen once per pause and lets wants_tick() become false.
    if (!last_line_at_ || now - *last_line_at_ < kQuietTime) return flush(index, channel);
    last_line_at_.reset();
    // The indexer keeps its format and takes the next lines as it would after a file's end.
    return finish(index, channel);
}

}  // namespace trawlex::ingest
