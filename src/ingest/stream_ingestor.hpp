#pragma once
// Indexes the lines of a streamed source: each line is stored in the source's session file first
// and indexed at the offset where it was stored; entries reach the index in batches of 100 or on
// the source task's tick.

#include "base/result.hpp"
#include "ingest/line_batch.hpp"
#include "ingest/line_indexer.hpp"
#include "ingest/session_writer.hpp"
#include "runtime/channel.hpp"
#include "storage/shared_index.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace trawlex::ingest {

class StreamIngestor {
public:
    static constexpr std::size_t kBatchSize = 100;

    StreamIngestor(base::Uuid source_id, std::shared_ptr<SeqCounter> seq_counter);

    base::Result<void> ingest_line(std::string_view line, SessionWriter& writer, storage::SharedIndex& index,
                                   runtime::Channel& channel);
    // `timestamp_ms` stands in for lines without timestamp text (the Docker engine's time stamp).
    base::Result<void> ingest_line_with_ts(std::optional<std::int64_t> timestamp_ms, std::string_view line,
                                           SessionWriter& writer, storage::SharedIndex& index,
                                           runtime::Channel& channel);
    // The same for many lines at once: the non-blank ones are stored with one write, then
    // indexed in order.
    base::Result<void> ingest_lines(const LineBatch& lines, SessionWriter& writer, storage::SharedIndex& index,
                                    runtime::Channel& channel);
    // Appends what is pending; the entry the indexer holds back for continuation lines stays.
    base::Result<void> flush(storage::SharedIndex& index, runtime::Channel& channel);
    // The last flush of a reading loop: releases the held-back entry too.
    base::Result<void> finish(storage::SharedIndex& index, runtime::Channel& channel);

    std::size_t pending_count() const { return pending_.size(); }
    const base::Uuid& source_id() const { return source_id_; }

private:
    base::Result<void> append_pending(storage::SharedIndex& index, runtime::Channel& channel);
    void take_output(storage::SharedIndex& index, runtime::Channel& channel);
    base::Result<void> index_stored(std::uint64_t offset, std::string_view line, std::optional<std::int64_t> timestamp_ms,
                                    storage::SharedIndex& index, runtime::Channel& channel);

    LineIndexer indexer_;
    std::vector<types::IndexEntry> pending_;
    base::Uuid source_id_;
    LineIndexOutput output_;
    std::string stored_;
    std::vector<std::string_view> trimmed_;
    std::vector<std::uint64_t> offsets_;
};

}  // namespace trawlex::ingest
