/*
 * Sets up what a streamed source needs before it reads: a session file, an interrupt for blocking
 * readers and a bounded inbox. Two detached coroutines post periodic ticks and the stop into that
 * inbox next to the input's events. Destroying the session raises the interrupt and closes the
 * inbox, which lets the tick coroutine run out.
 */
#include "sources/streamed_session.hpp"

#include "runtime/runtime.hpp"
#include "sources/source_task.hpp"

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <utility>

namespace trawlex::sources {

namespace {

// First tick at once; the deadline advances by a whole period. A tick that finds the inbox
// full is dropped: the task is behind and will flush on the next one.
asio::awaitable<void> post_ticks(asio::any_io_executor executor, StreamedProducer inbox) {
    asio::steady_timer timer(executor);
    auto due = std::chrono::steady_clock::now();
    // Asks about the consumer separately because the push result is ignored: a full inbox must not
    // end the ticks, a closed one must. After a close the loop ends at its next wake-up.
    while (inbox.consumer_open()) {
        inbox.try_push(StreamedEvent::tick());
        due += kStreamedTick;
        timer.expires_at(due);
        co_await timer.async_wait(asio::use_awaitable);
    }
}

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
    // Comes after both error returns, so a session that fails to open records no path.
    runtime::register_session_source_path(task.source_id, writer.value()->path().string(), *task.index);

    auto inbox = StreamedInbox::create(executor, kStreamedInboxCapacity);
    ::trawlex::runtime::spawn_detached(executor, post_ticks(executor, inbox->make_producer()));
    ::trawlex::runtime::spawn_detached(executor, post_stop(std::move(stop), inbox->make_producer()));
    // Plain new, because the private constructor is out of reach for std::make_unique.
    return std::unique_ptr<StreamedSession>(
        new StreamedSession(std::move(writer).value(), std::move(interrupt).value(), std::move(inbox)));
}

StreamedSession::~StreamedSession() {
    // Releases a reader waiting in poll(), which closing the inbox alone would not wake.
    interrupt_->raise();
    inbox_->close();
}

}  // namespace trawlex::sources
