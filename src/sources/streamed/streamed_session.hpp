#pragma once
// What every streamed source task (pipe, standard input, command, Docker) sets up first: its
// session file, recorded as the source's path, and one inbox that its inputs, the ticks it asks
// for and the stop signal feed. Ending the session interrupts the inputs and closes the inbox.

#include "base/result.hpp"
#include "base/uuid.hpp"
#include "ingest/line_indexer.hpp"
#include "runtime/channel.hpp"
#include "runtime/tick_requests.hpp"
#include "sources/paths.hpp"
#include "sources/session/session_files.hpp"
#include "sources/session/session_writer.hpp"
#include "sources/stop_signal.hpp"
#include "sources/streamed/streamed_event.hpp"
#include "sources/streamed/streamed_interrupt.hpp"
#include "storage/shared_index.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <optional>

namespace trawlex::sources {

inline constexpr std::chrono::milliseconds kStreamedTick{50};

// What the task owns, moved into it at spawn.
struct StreamedTask {
    base::Uuid source_id;
    ::trawlex::runtime::ChannelPtr channel;
    storage::SharedIndexPtr index;
    std::shared_ptr<ingest::SeqCounter> seq_counter;
    // Where the session file comes from; shared by every run of the source.
    std::shared_ptr<session::SessionFiles> session_files;
};

class StreamedSession {
public:
    // Fails with the session file's error (also when the source was removed); nothing is
    // recorded then.
    static base::Result<std::unique_ptr<StreamedSession>> open(const asio::any_io_executor& executor,
                                                               const Paths& paths, const StreamedTask& task,
                                                               StopReceiver stop);
    ~StreamedSession();
    StreamedSession(const StreamedSession&) = delete;
    StreamedSession& operator=(const StreamedSession&) = delete;

    session::SessionWriter& writer() { return *writer_; }
    // For an input that stores its lines on its own thread; the task then writes nothing itself.
    std::shared_ptr<session::SessionWriter> shared_writer() const { return writer_; }
    // Hand it to every blocking reader of this session.
    const std::shared_ptr<InputInterrupt>& interrupt() const { return interrupt_; }
    StreamedProducer make_producer() { return inbox_->make_producer(); }

    // Lines, input ends and errors, ticks and the stop, in arrival order. Nullopt only when no
    // producer is left, which happens at shutdown.
    asio::awaitable<std::optional<StreamedEvent>> next() { return inbox_->next(); }
    // An event already queued, without waiting; nullopt when none is.
    std::optional<StreamedEvent> try_next() { return inbox_->try_next(); }
    // One tick `kStreamedTick` from now; asks before it comes make no more. A task asks after each
    // event that leaves work for a tick and gets none otherwise, so an idle source costs nothing.
    void ask_for_tick() { ticks_->ask(); }

private:
    StreamedSession(std::shared_ptr<session::SessionWriter> writer, std::shared_ptr<InputInterrupt> interrupt,
                    std::shared_ptr<StreamedInbox> inbox, std::shared_ptr<::trawlex::runtime::TickRequests> ticks)
        : writer_(std::move(writer)),
          interrupt_(std::move(interrupt)),
          inbox_(std::move(inbox)),
          ticks_(std::move(ticks)) {}

    std::shared_ptr<session::SessionWriter> writer_;
    std::shared_ptr<InputInterrupt> interrupt_;
    std::shared_ptr<StreamedInbox> inbox_;
    std::shared_ptr<::trawlex::runtime::TickRequests> ticks_;
};

}  // namespace trawlex::sources
