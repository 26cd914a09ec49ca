/*
 * Builds the shared setup of a streamed source and tears it down. Opening creates the session file
 * and the interrupt, then starts two detached coroutines that feed ticks and the stop into the
 * same inbox as the input. Destruction wakes the readers and closes both the tick requests and the
 * inbox.
 */
#include "sources/streamed/streamed_session.hpp"

#include "runtime/runtime.hpp"
#include "sources/source_task.hpp"

#include <utility>

namespace trawlex::sources {

namespace {

asio::awaitable<void> post_stop(StopReceiver stop, StreamedProducer inbox) {
    co_await stop.wait();
    inbox.try_push(StreamedEvent::stop());
}

}  // namespace

base::Result<std::unique_ptr<StreamedSession>> StreamedSession::open(const asio::any_io_executor& executor,
                                                                     const Paths& paths, const StreamedTask& task,
                                                                     StopReceiver stop) {
    auto writer = task.session_files->open_writer(paths, task.source_id);
    if (!writer) return writer.take_error();
    auto interrupt = InputInterrupt::create();
    if (!interrupt) return interrupt.take_error();
    // Recorded after the writer and the interrupt exist, so an early error return leaves no path
    // in the index.
    runtime::register_session_source_path(task.source_id, writer.value()->path().string(), *task.index);

    auto inbox = StreamedInbox::create(executor, kStreamedInboxCapacity);
    auto ticks = ::trawlex::runtime::TickRequests::create();
    ::trawlex::runtime::spawn_detached(executor, ::trawlex::runtime::post_asked_ticks_into(
                                                     ticks, kStreamedTick, inbox->make_producer(), &StreamedEvent::tick));
    ::trawlex::runtime::spawn_detached(executor, post_stop(std::move(stop), inbox->make_producer()));
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<StreamedSession>(
        new StreamedSession(std::move(writer).value(), std::move(interrupt).value(), std::move(inbox),
                            std::move(ticks)));
}

StreamedSession::~StreamedSession() {
    // Wakes a reader parked in poll(); a reader that holds the shared_ptr keeps the event
    // descriptor open after this session is gone.
    interrupt_->raise();
    ticks_->close();
    inbox_->close();
}

}  // namespace trawlex::sources
