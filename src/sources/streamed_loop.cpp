/*
 * Runs a streamed source as one coroutine fed by three producers: the reader on a pool thread, a
 * periodic tick and the stop signal. They share one sender, and the loop takes their events in
 * turn, so the ingestor and the session file are used from this coroutine alone. Lines are
 * ingested as they come, ticks flush them, and an input end, an input error or a stop leads to the
 * final flush.
 */
#include "sources/streamed_loop.hpp"

#include "base/log.hpp"
#include "ingest/stream_ingestor.hpp"
#include "runtime/runtime.hpp"
#include "sources/session_writer.hpp"
#include "sources/source_task.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <utility>

namespace trawlex::sources {

namespace {

// First tick at once; the deadline advances by a whole period, so ticks missed while the worker
// was busy follow back to back. Ends once the task's inbox is gone.
asio::awaitable<void> post_ticks(asio::any_io_executor executor, StreamedInboxSender inbox) {
    asio::steady_timer timer(executor);
    auto due = std::chrono::steady_clock::now();
    for (;;) {
        // A failed push is what ends this detached coroutine; nothing else cancels it.
        if (!inbox->push(StreamedEvent::tick())) co_return;
        // Counts from the last deadline, not from now: if the worker is busy until 170 ms after
        // the first tick, those due at 50, 100 and 150 follow at once and the next waits for 200.
        due += kStreamedTick;
        timer.expires_at(due);
        co_await timer.async_wait(asio::use_awaitable);
    }
}

// Both parameters are taken by value, so the coroutine's frame owns them while it runs detached
// from the task.
asio::awaitable<void> post_stop(StopReceiver stop, StreamedInboxSender inbox) {
    co_await stop.wait();
    inbox->push(StreamedEvent::stop());
}

void log_error(const std::string& text, const std::string& message) {
    base::log::get("sources")->error(fmt::runtime(text), message);
}

}  // namespace

asio::awaitable<base::Result<void>> run_streamed_source(Paths paths, StreamedTask task, StreamedTexts texts,
                                                        StopReceiver stop,
                                                        std::unique_ptr<StreamedLineReader> reader,
                                                        ::trawlex::runtime::BlockingPool& pool) {
    auto writer = session::SessionWriter::create(paths, task.source_id);
    if (!writer) co_return writer.take_error();
    // The path comes from the writer, so it can be recorded only once the session file has been
    // created.
    runtime::register_session_source_path(task.source_id, writer.value()->path().string(), *task.index);

    auto [inbox_sender, inbox] = StreamedInbox::create();
    auto shared_sender = std::make_shared<StreamedInbox::Sender>(std::move(inbox_sender));
    auto executor = co_await asio::this_coro::executor;
    pump_lines(pool, std::move(reader), shared_sender);
    ::trawlex::runtime::spawn_detached(executor, post_ticks(executor, shared_sender));
    ::trawlex::runtime::spawn_detached(executor, post_stop(std::move(stop), shared_sender));
    // Drops the task's own share; while it was held the inbox could not end, even with every
    // producer gone.
    shared_sender.reset();

    ingest::StreamIngestor ingestor(task.source_id, task.seq_counter);
    auto& session = *writer.value();
    auto& index = *task.index;
    auto& channel = *task.channel;
    for (;;) {
        auto event = co_await inbox.next();
        // Every producer gone: only possible at shutdown; treat it as the end of the input.
        if (!event) co_return ingestor.finish(index, channel);
        switch (event->kind) {
            case StreamedEvent::Kind::Line:
                // A line that fails is logged and skipped over, while a failed flush below ends
                // the task with its error.
                if (auto ingested = ingestor.ingest_line(event->text, session, index, channel); !ingested) {
                    log_error(texts.ingest_error, ingested.error().message);
                }
                break;
            case StreamedEvent::Kind::Tick:
                if (auto flushed = ingestor.flush(index, channel); !flushed) co_return flushed;
                break;
            case StreamedEvent::Kind::InputError:
                // Only the log carries the read error; what the task returns is the outcome of the
                // final flush.
                log_error(texts.read_error, event->text);
                co_return ingestor.finish(index, channel);
            case StreamedEvent::Kind::InputEnd:
            case StreamedEvent::Kind::Stop:
                co_return ingestor.finish(index, channel);
        }
    }
}

}  // namespace trawlex::sources
