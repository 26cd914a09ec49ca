#include "ingest/stream_ingestor.hpp"

#include "base/unicode.hpp"
#include "ingest/batch.hpp"
#include "ingest/notify.hpp"

namespace trawlex::ingest {

StreamIngestor::StreamIngestor(base::Uuid source_id, std::shared_ptr<SeqCounter> seq_counter)
    : indexer_(source_id, std::move(seq_counter)), source_id_(source_id) {}

base::Result<void> StreamIngestor::ingest_line(std::string_view line, SessionWriter& writer,
                                               storage::SharedIndex& index, runtime::Channel& channel) {
    return ingest_line_with_ts(std::nullopt, line, writer, index, channel);
}

base::Result<void> StreamIngestor::ingest_line_with_ts(std::optional<std::int64_t> timestamp_ms, std::string_view line,
                                                       SessionWriter& writer, storage::SharedIndex& index,
                                                       runtime::Channel& channel) {
    const std::string_view trimmed = base::trim_white_space(line);
    if (trimmed.empty()) return {};
    auto offset = writer.write_line(trimmed);
    if (!offset) return offset.take_error();
    return index_stored(*offset, trimmed, timestamp_ms, index, channel);
}

base::Result<void> StreamIngestor::ingest_lines(const LineBatch& lines, SessionWriter& writer,
                                                storage::SharedIndex& index, runtime::Channel& channel) {
    trimmed_.clear();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view trimmed = base::trim_white_space(lines[i]);
        if (!trimmed.empty()) trimmed_.push_back(trimmed);
    }
    if (trimmed_.empty()) return {};
    auto written = writer.write_lines(trimmed_, offsets_);
    // What was stored before a failure is indexed all the same: the file holds it. A failed
    // count message does not keep the later lines of the batch out either.
    base::Result<void> outcome = std::move(written);
    for (std::size_t i = 0; i < offsets_.size(); ++i) {
        auto indexed = index_stored(offsets_[i], trimmed_[i], std::nullopt, index, channel);
        if (!indexed && outcome.ok()) outcome = std::move(indexed);
    }
    return outcome;
}

base::Result<void> StreamIngestor::index_stored(std::uint64_t offset, std::string_view line,
                                                std::optional<std::int64_t> timestamp_ms, storage::SharedIndex& index,
                                                runtime::Channel& channel) {
    // Indexed with the "\n" it was stored with, so the entry ends where the next line starts.
    stored_.assign(line);
    stored_.push_back('\n');
    indexer_.push_line(offset, stored_, std::nullopt, timestamp_ms, output_);
    take_output(index, channel);
    if (pending_.size() < kBatchSize) return {};
    return append_pending(index, channel);
}

void StreamIngestor::take_output(storage::SharedIndex& index, runtime::Channel& channel) {
    if (output_.format_detected) {
        // A lost formatDetected message must not stop the stream.
        (void)notify::send_format_detected(channel, *output_.format_detected);
        index.lock()->register_source_format(source_id_, std::move(output_.format_detected));
        output_.format_detected = nullptr;
    }
    pending_.insert(pending_.end(), output_.entries.begin(), output_.entries.end());
    output_.entries.clear();
}

base::Result<void> StreamIngestor::append_pending(storage::SharedIndex& index, runtime::Channel& channel) {
    std::vector<types::IndexEntry> batch;
    batch.swap(pending_);
    const std::uint64_t count = BatchAppender::append_entries(std::move(batch), index);
    return notify::send_total_count(channel, count);
}

base::Result<void> StreamIngestor::flush(storage::SharedIndex& index, runtime::Channel& channel) {
    if (pending_.empty()) return {};
    return append_pending(index, channel);
}

base::Result<void> StreamIngestor::finish(storage::SharedIndex& index, runtime::Channel& channel) {
    indexer_.finish(output_);
    take_output(index, channel);
    return flush(index, channel);
}

}  // namespace trawlex::ingest
