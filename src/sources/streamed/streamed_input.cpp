/*
 * Moves lines from a blocking reader to the task's inbox until the reader ends or fails, or the
 * inbox refuses a push. Given a writer, it stores each batch before pushing it, so the task
 * receives records with their offsets instead of raw lines.
 */
#include "sources/streamed/streamed_input.hpp"

#include "ingest/stream_ingestor.hpp"

#include <utility>

namespace trawlex::sources {

void read_lines_into(StreamedLineReader& reader, StreamedProducer& inbox, ingest::SessionWriter* store) {
    for (;;) {
        ingest::LineBatch batch;
        auto more = reader.read_lines(batch);
        if (!more) {
            inbox.push(StreamedEvent::input_error(more.take_error().message));
            return;
        }
        if (!more.value()) {
            inbox.push(StreamedEvent::input_end());
            return;
        }
        if (store == nullptr) {
            if (!inbox.push(StreamedEvent::lines(std::move(batch)))) return;
            continue;
        }
        ingest::LineBatch records;
        std::vector<std::uint64_t> offsets;
        auto stored = ingest::StreamIngestor::store_lines(batch, *store, records, offsets);
        if (stored && records.empty()) continue;  // blank lines only
        // A failed write is pushed even when no record was stored, so its message reaches the
        // task; reading then goes on with the next batch.
        std::string error = stored ? std::string() : stored.take_error().message;
        if (!inbox.push(StreamedEvent::stored_lines(std::move(records), std::move(offsets), std::move(error)))) return;
    }
}

void pump_lines(::trawlex::runtime::BlockingPool& pool, std::unique_ptr<StreamedLineReader> reader,
                StreamedProducer inbox) {
    // std::function needs a copyable job; the reader and the producer are move-only.
    auto job = std::make_shared<std::pair<std::unique_ptr<StreamedLineReader>, StreamedProducer>>(
        std::move(reader), std::move(inbox));
    pool.submit([job]() mutable {
        // No writer is passed, so the lines arrive unstored.
        read_lines_into(*job->first, job->second);
        // Ended here, not whenever the last copy of the job goes.
        job->second.close();
        // Drops the reader and what it owns now, even if a copy of the job lives on.
        job->first.reset();
    });
}

}  // namespace trawlex::sources
