#include "sources/pipe/pipe_source.hpp"

#include "base/os_error.hpp"
#include "ingest/stream_ingestor.hpp"
#include "sources/streamed/streamed_store_loss.hpp"
#include "runtime/available_cores.hpp"
#include "sources/source_task.hpp"
#include "sources/streamed/streamed_fd_reader.hpp"
#include "sources/streamed/streamed_loop.hpp"

#include <asio/this_coro.hpp>

#include <sys/socket.h>

#include <cerrno>
#include <optional>
#include <utility>

namespace trawlex::sources::pipe {

namespace {

constexpr std::size_t kPipeReadSize = std::size_t{1} << 20;

// Serves writers one at a time: the next connection waits in the listen queue until the current
// one has ended, so two writers' lines never interleave.
void accept_writers(int listener, const std::shared_ptr<InputInterrupt>& interrupt, StreamedProducer& inbox,
                    session::SessionWriter& writer) {
    while (inbox.consumer_open()) {
        auto readable = wait_readable(listener, *interrupt);
        if (!readable) {
            inbox.push(StreamedEvent::accept_error(readable.error().message));
            return;
        }
        if (!readable.value()) return;
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
            inbox.push(StreamedEvent::accept_error(base::os_error_text(errno)));
            return;
        }
        if (!inbox.push(StreamedEvent::connected())) return;
        // Large reads: a fast writer's lines then come in a few big batches, stored and indexed together.
        FdLineReader reader(base::UniqueFd(connection), interrupt, kPipeReadSize);
        read_lines_into(reader, inbox, &writer);
    }
}

// The job stores the lines it reads itself (the task only indexes them), so it holds the session
// file until it ends.
void start_accepting(::trawlex::runtime::BlockingPool& pool, base::UniqueFd listener,
                     std::shared_ptr<InputInterrupt> interrupt, StreamedProducer inbox,
                     std::shared_ptr<session::SessionWriter> writer) {
    struct Job {
        base::UniqueFd listener;
        std::shared_ptr<InputInterrupt> interrupt;
        StreamedProducer inbox;
        std::shared_ptr<session::SessionWriter> writer;
    };
    auto job = std::make_shared<Job>(Job{std::move(listener), std::move(interrupt), std::move(inbox), std::move(writer)});
    pool.submit([job] {
        accept_writers(job->listener.get(), job->interrupt, job->inbox, *job->writer);
        job->inbox.close();
        job->listener.reset();
        job->writer.reset();
    });
}


// Stored lines queued behind `event` join it, so that a task that has fallen behind a fast
// writer indexes fewer, larger batches, in pieces. Returns the first other event it took.
std::optional<StreamedEvent> gather_stored_lines(StreamedSession& session, StreamedEvent& event) {
    constexpr std::size_t kMostLines = std::size_t{1} << 16;
    // A batch whose write failed has records past its offsets: nothing may follow them.
    while (event.batch.size() == event.offsets.size() && event.offsets.size() < kMostLines) {
        auto next = session.try_next();
        if (!next) return std::nullopt;
        if (next->kind != StreamedEvent::Kind::Lines) return next;
        if (!next->text.empty()) log_streamed_error("Failed to ingest pipe line: {}", next->text);
        // Only what was stored is indexed: a batch's records beyond its offsets stay out.
        event.batch.append(next->batch, next->offsets.size());
        event.offsets.insert(event.offsets.end(), next->offsets.begin(), next->offsets.end());
    }
    return std::nullopt;
}

asio::awaitable<base::Result<void>> serve_pipe(Paths paths, base::UniqueFd listener, std::filesystem::path socket_path,
                                               std::optional<SocketFileIdentity> bound, StreamedTask task,
                                               StopReceiver stop, ::trawlex::runtime::BlockingPool& pool) {
    auto executor = co_await asio::this_coro::executor;
    auto opened = StreamedSession::open(executor, paths, task, std::move(stop));
    if (!opened) co_return opened.take_error();
    auto session = std::move(opened).value();
    start_accepting(pool, std::move(listener), session->interrupt(), session->make_producer(), session->shared_writer());

    auto& index = *task.index;
    auto& channel = *task.channel;
    // The connection's ingestor; none while no writer is connected.
    std::optional<ingest::StreamIngestor> ingestor;
    StoreLossReport loss_report;
    // An event taken while gathering stored lines, handled next.
    std::optional<StreamedEvent> taken;
    for (;;) {
        // Not one expression: g++ 12 mishandles a co_await inside a conditional.
        ask_for_tick_if_due(*session, ingestor ? &*ingestor : nullptr, loss_report);
        std::optional<StreamedEvent> event = std::exchange(taken, std::nullopt);
        if (!event) event = co_await session->next();
        if (!event) break;
        switch (event->kind) {
            case StreamedEvent::Kind::Connected:
                send_streamed_status(channel, task.source_id, "active");
                ingestor.emplace(task.source_id, task.seq_counter);
                ingestor->index_in_pieces_on(pool, ::trawlex::runtime::available_cores());
                break;
            case StreamedEvent::Kind::Lines:
                // Stored by the reading job already; the lines of a failed write are lost to the index.
                if (!event->text.empty()) log_streamed_error("Failed to ingest pipe line: {}", event->text);
                taken = gather_stored_lines(*session, *event);
                if (!ingestor) break;
                {
                    auto indexed = co_await ingestor->index_records_in_pieces(std::move(event->batch),
                                                                              std::move(event->offsets), index, channel);
                    if (!indexed) log_streamed_error("Failed to ingest pipe line: {}", indexed.error().message);
                }
                break;
            case StreamedEvent::Kind::InputError:
            case StreamedEvent::Kind::InputEnd: {
                // A connection that failed, rather than closed, is said beside "waiting" until the
                // next writer connects.
                std::optional<std::string> why;
                if (event->kind == StreamedEvent::Kind::InputError) {
                    log_streamed_error("Pipe read error: {}", event->text);
                    why = "connection failed: " + event->text;
                }
                if (ingestor) {
                    auto finished = ingestor->finish(index, channel);
                    ingestor.reset();
                    if (!finished) co_return finished;
                }
                send_streamed_status(channel, task.source_id, "waiting", std::move(why));
                break;
            }
            case StreamedEvent::Kind::Tick:
                if (auto ticked = on_streamed_tick(*session, ingestor ? &*ingestor : nullptr, loss_report, task);
                    !ticked) {
                    co_return ticked;
                }
                break;
            case StreamedEvent::Kind::AcceptError:
                // No writer is taken from now on: the source has ended, and says why.
                log_streamed_error("Pipe accept error: {}", event->text);
                send_streamed_status(channel, task.source_id, "error", event->text);
                co_return base::Result<void>{};
            case StreamedEvent::Kind::Stop:
                unlink_socket_if_same(socket_path, bound);
                if (ingestor) co_return ingestor->finish(index, channel);
                co_return base::Result<void>{};
        }
    }
    if (ingestor) co_return ingestor->finish(index, channel);
    co_return base::Result<void>{};
}

}  // namespace

asio::awaitable<base::Result<void>> run_pipe_source(Paths paths, base::UniqueFd listener,
                                                    std::filesystem::path socket_path, StreamedTask task,
                                                    StopReceiver stop, ::trawlex::runtime::BlockingPool& pool) {
    // Taken now, while the path surely holds our socket, not when the task first runs.
    auto bound = SocketFileIdentity::of(socket_path);
    return serve_pipe(std::move(paths), std::move(listener), std::move(socket_path), bound, std::move(task),
                      std::move(stop), pool);
}

PipeSource spawn_pipe_source(const asio::any_io_executor& executor, ::trawlex::runtime::BlockingPool& pool,
                             Paths paths, base::UniqueFd listener, std::filesystem::path socket_path,
                             StreamedTask task) {
    auto [sender, receiver] = make_stop_signal();
    const base::Uuid id = task.source_id;
    PipeSource handle(std::move(sender), socket_path, id);
    runtime::SourceTaskReport report{task.channel, id};
    runtime::spawn_source_task(executor, "Pipe",
                               run_pipe_source(std::move(paths), std::move(listener), socket_path, std::move(task),
                                               std::move(receiver), pool),
                               std::move(report));
    return handle;
}

}  // namespace trawlex::sources::pipe
