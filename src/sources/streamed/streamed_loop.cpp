/*
 * Drives one streamed source from start to final flush: it opens a session, lets the factory build
 * a reader on that session's interrupt, and hands the reader to a pool thread that feeds the
 * session's inbox. The coroutine then takes events one at a time, so the ingestor and the loss
 * report are touched by this coroutine alone. Ticks come on request, which is why each turn of the
 * loop asks before it waits.
 */
#include "sources/streamed/streamed_loop.hpp"

#include "base/log.hpp"
#include "ingest/notify.hpp"
#include "ingest/stream_ingestor.hpp"
#include "sources/streamed/streamed_store_loss.hpp"

#include <asio/this_coro.hpp>

#include <fmt/format.h>

#include <utility>

namespace trawlex::sources {

void log_streamed_error(const std::string& text, const std::string& message) {
    // The text is chosen at run time, so fmt::runtime is needed to pass it where a format string
    // is otherwise checked at compile time.
    base::log::get("sources")->error(fmt::runtime(text), message);
}

void send_streamed_status(::trawlex::runtime::Channel& channel, const base::Uuid& source_id, const char* status,
                          std::optional<std::string> message) {
    (void)ingest::notify::send_source_status(channel, source_id, status, std::move(message), std::nullopt);
}

void ask_for_tick_if_due(StreamedSession& session, const ingest::StreamIngestor* ingestor,
                         const StoreLossReport& loss_report) {
    if ((ingestor != nullptr && ingestor->wants_tick()) || loss_report.due(session.writer().loss())) {
        session.ask_for_tick();
    }
}

base::Result<void> on_streamed_tick(StreamedSession& session, ingest::StreamIngestor* ingestor,
                                    StoreLossReport& loss_report, const StreamedTask& task) {
    // Runs before the flush, so a flush that fails and ends the task has not swallowed a pending
    // loss message.
    loss_report.on_tick(session.writer().loss(), *task.channel, task.source_id, ingestor ? "active" : "waiting");
    if (ingestor == nullptr) return {};
    return ingestor->flush_on_tick(*task.index, *task.channel);
}

asio::awaitable<base::Result<void>> run_streamed_source(Paths paths, StreamedTask task, StreamedTexts texts,
                                                        StopReceiver stop, StreamedReaderFactory make_reader,
                                                        ::trawlex::runtime::BlockingPool& pool) {
    auto executor = co_await asio::this_coro::executor;
    auto opened = StreamedSession::open(executor, paths, task, std::move(stop));
    if (!opened) co_return opened.take_error();
    auto session = std::move(opened).value();
    auto reader = make_reader(session->interrupt());
    // Returning here destroys the session, whose destructor raises the interrupt and closes ticks
    // and inbox.
    if (!reader) co_return reader.take_error();
    pump_lines(pool, std::move(reader).value(), session->make_producer());

    ingest::StreamIngestor ingestor(task.source_id, task.seq_counter);
    StoreLossReport loss_report;
    auto& index = *task.index;
    auto& channel = *task.channel;
    for (;;) {
        ask_for_tick_if_due(*session, &ingestor, loss_report);
        auto event = co_await session->next();
        if (!event) co_return ingestor.finish(index, channel);
        switch (event->kind) {
            case StreamedEvent::Kind::Lines:
                // A failed batch is logged and the loop goes on, whereas a failed flush on a tick
                // ends the task with its error.
                if (auto ingested = ingestor.ingest_lines(event->batch, session->writer(), index, channel); !ingested) {
                    log_streamed_error(texts.ingest_error, ingested.error().message);
                }
                break;
            case StreamedEvent::Kind::Tick:
                if (auto ticked = on_streamed_tick(*session, &ingestor, loss_report, task); !ticked) co_return ticked;
                break;
            // The read error goes to the log alone; the task's result is that of the final flush.
            case StreamedEvent::Kind::InputError:
                log_streamed_error(texts.read_error, event->text);
                co_return ingestor.finish(index, channel);
            case StreamedEvent::Kind::InputEnd:
            case StreamedEvent::Kind::Stop:
                co_return ingestor.finish(index, channel);
            case StreamedEvent::Kind::Connected:
            case StreamedEvent::Kind::AcceptError:
                break;
        }
    }
}

}  // namespace trawlex::sources
