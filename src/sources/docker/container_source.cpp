/*
 * Follows one container's log in two halves that meet in the session's inbox. A job on the
 * blocking pool reads from the engine and pushes events in a fixed order: connected once the log
 * is open, then timed lines, an input error if the follow failed, and last an input end. The
 * coroutine takes those events together with ticks and stops, ingests the lines and sends the
 * source's status. The two also share the interrupt, through which the session tells the blocked
 * reader to give up.
 */
#include "sources/docker/container_source.hpp"

#include "base/utf8.hpp"
#include "ingest/stream_ingestor.hpp"
#include "sources/docker/docker_log_line.hpp"
#include "sources/streamed/streamed_store_loss.hpp"
#include "sources/source_task.hpp"
#include "sources/streamed/streamed_loop.hpp"

#include <asio/this_coro.hpp>

#include <optional>
#include <utility>

namespace trawlex::sources::docker {

namespace {

// Runs on a pool thread and blocks there until the log ends, fails or is stopped. Whatever
// happens, it pushes exactly one input end as its last event, because the coroutine chooses its
// closing status there and not at the input error.
void follow_into(const DockerClient& client, const std::string& container_id,
                 const std::shared_ptr<InputInterrupt>& interrupt, StreamedProducer& inbox) {
    const auto on_line = [&](const DockerLogLine& line) {
        inbox.push(StreamedEvent::timed_line(line.timestamp_ms, line.text));
    };
    // The second test covers a consumer that has gone away: without it the follow could go on
    // reading for nobody.
    const auto should_stop = [&] { return interrupt->raised() || !inbox.consumer_open(); };
    // Tells a log that ended from one that never opened. In the second case the reason already
    // went out as the input error, so the engine is not asked again.
    bool opened = false;
    const auto on_open = [&] {
        opened = true;
        inbox.push(StreamedEvent::connected());
    };
    // The session raises the interrupt before it closes the inbox: either way the fd wakes the wait.
    auto followed = client.follow_logs(container_id, on_line, should_stop, on_open, interrupt->fd());
    if (!followed) inbox.push(StreamedEvent::input_error(followed.error().message));
    // A log that ended on its own: the engine is asked why (exited, removed, or the engine gone),
    // so that the source can say it beside "done".
    const bool stopped = followed && followed.value() == FollowEnd::Stopped;
    std::string why;
    // A stream that broke after opening gets here too, since a failed follow does not count as
    // stopped. should_stop() is asked once more so that a stop arriving just after the end does
    // not start another request.
    if (opened && !stopped && !should_stop()) why = client.why_log_ended(container_id, should_stop);
    inbox.push(StreamedEvent::input_end(std::move(why)));
}

void start_following(::trawlex::runtime::BlockingPool& pool, DockerClient client, std::string container_id,
                     std::shared_ptr<InputInterrupt> interrupt, StreamedProducer inbox) {
    // Owns everything the pool thread uses, so the job does not depend on the coroutine's frame,
    // which may be gone before the follow returns.
    struct Job {
        DockerClient client;
        std::string container_id;
        std::shared_ptr<InputInterrupt> interrupt;
        StreamedProducer inbox;
    };
    // Held by a shared pointer so that the lambda can be copied even if a member of the job can
    // only be moved.
    auto job = std::make_shared<Job>(
        Job{std::move(client), std::move(container_id), std::move(interrupt), std::move(inbox)});
    pool.submit([job] {
        follow_into(job->client, job->container_id, job->interrupt, job->inbox);
        job->inbox.close();
    });
}


}  // namespace

asio::awaitable<base::Result<void>> run_docker_source(Paths paths, std::string container_id, StreamedTask task,
                                                      StopReceiver stop, DockerClientOptions options,
                                                      ::trawlex::runtime::BlockingPool& pool) {
    auto executor = co_await asio::this_coro::executor;
    auto opened = StreamedSession::open(executor, paths, task, std::move(stop));
    if (!opened) co_return opened.take_error();
    auto session = std::move(opened).value();
    // A missing socket fails here, before a job is submitted, so no reader is left running when
    // the task returns the error.
    auto client = DockerClient::create(std::move(options));
    if (!client) co_return client.take_error();
    start_following(pool, std::move(client).value(), std::move(container_id), session->interrupt(),
                    session->make_producer());

    auto& index = *task.index;
    auto& channel = *task.channel;
    ingest::StreamIngestor ingestor(task.source_id, task.seq_counter);
    StoreLossReport loss_report;
    // Lives outside the loop because `raw` may point into it until the line is ingested; its
    // storage is reused from one bad line to the next.
    std::string decoded;
    // "active" once the engine has accepted the log request; a failure before that ends the
    // source with "error" and the reason, after it (a broken stream) with "done".
    bool stream_open = false;
    std::optional<std::string> open_error;
    for (;;) {
        ask_for_tick_if_due(*session, &ingestor, loss_report);
        auto event = co_await session->next();
        // The inbox has nothing more to give: what the ingestor holds is still flushed, but no
        // status is sent.
        if (!event) co_return ingestor.finish(index, channel);
        switch (event->kind) {
            case StreamedEvent::Kind::Lines:
                for (std::size_t i = 0; i < event->batch.size(); ++i) {
                    std::string_view raw = event->batch[i];
                    if (!base::is_valid_utf8(raw)) {
                        decoded = base::decode_lossy_utf8(raw);
                        raw = decoded;
                    }
                    // The batch and its time stamps are matched by index. A batch of 3 lines with
                    // 2 stamps gives its third line none.
                    const auto timestamp_ms =
                        i < event->timestamps_ms.size() ? event->timestamps_ms[i] : std::nullopt;
                    auto ingested = ingestor.ingest_line_with_ts(timestamp_ms, raw, session->writer(), index, channel);
                    // A line that cannot be ingested is logged and skipped; the rest of the batch
                    // goes on.
                    if (!ingested) log_streamed_error("Failed to ingest docker log line: {}", ingested.error().message);
                }
                break;
            case StreamedEvent::Kind::Connected:
                stream_open = true;
                send_streamed_status(channel, task.source_id, "active");
                break;
            case StreamedEvent::Kind::InputError:
                log_streamed_error("Docker log stream error: {}", event->text);
                // Kept rather than sent at once, because the input end that follows sends the one
                // closing status.
                if (!stream_open) open_error = event->text;
                break;
            case StreamedEvent::Kind::Tick:
                if (auto ticked = on_streamed_tick(*session, &ingestor, loss_report, task); !ticked) co_return ticked;
                break;
            case StreamedEvent::Kind::InputEnd:
            case StreamedEvent::Kind::Stop: {
                const bool stopped = event->kind == StreamedEvent::Kind::Stop;
                // Flushed before the status goes out, so that whoever reacts to the status finds
                // the last lines in the index. A failed flush returns its error without a status
                // from here.
                if (auto finished = ingestor.finish(index, channel); !finished) co_return finished;
                if (stopped) {
                    send_streamed_status(channel, task.source_id, "stopped");
                } else if (open_error) {
                    send_streamed_status(channel, task.source_id, "error", std::move(open_error));
                } else {
                    send_streamed_status(channel, task.source_id, "done",
                                         event->text.empty() ? std::nullopt : std::optional(std::move(event->text)));
                }
                co_return base::Result<void>{};
            }
            case StreamedEvent::Kind::AcceptError:
                break;
        }
    }
}

DockerHandle spawn_docker_source(const asio::any_io_executor& executor, ::trawlex::runtime::BlockingPool& pool,
                                 Paths paths, std::string container_id, StreamedTask task,
                                 DockerClientOptions options) {
    auto [sender, receiver] = make_stop_signal();
    // The id and the report's channel are copied out before `task` is moved into the coroutine.
    const base::Uuid id = task.source_id;
    runtime::SourceTaskReport report{task.channel, id};
    runtime::spawn_source_task(executor, "Docker",
                               run_docker_source(std::move(paths), std::move(container_id), std::move(task),
                                                 std::move(receiver), std::move(options), pool),
                               std::move(report));
    return DockerHandle(std::move(sender), id);
}

}  // namespace trawlex::sources::docker
