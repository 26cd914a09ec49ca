#include "sources/command/command_source.hpp"

#include "ingest/stream_ingestor.hpp"
#include "sources/streamed/streamed_store_loss.hpp"
#include "runtime/runtime.hpp"
#include "sources/command/command_process.hpp"
#include "sources/source_task.hpp"
#include "sources/streamed/streamed_fd_reader.hpp"
#include "sources/streamed/streamed_loop.hpp"

#include <asio/posix/stream_descriptor.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>

#include <utility>

namespace trawlex::sources::command {

namespace {

constexpr const char* kIngestError = "Failed to ingest command line: {}";
constexpr const char* kReadError = "Command read error: {}";
// Standard output, standard error and the shell's exit: the command has ended once all three have.
constexpr int kInputs = 3;

// Until the process's pidfd reads as exited; at once without one, or when the wait fails.
asio::awaitable<void> wait_for_pidfd(base::UniqueFd exit_fd) {
    if (!exit_fd) co_return;
    asio::posix::stream_descriptor exited(co_await asio::this_coro::executor, exit_fd.release());
    asio::error_code ec;
    co_await exited.async_wait(asio::posix::stream_descriptor::wait_read,
                               asio::redirect_error(asio::use_awaitable, ec));
}

// Reaps the shell, once it has exited or been killed, on the runtime and holding no thread; the
// process keeps its exit status.
asio::awaitable<void> wait_for_exit(CommandProcess& process) {
    auto executor = co_await asio::this_coro::executor;
    if (process.try_reap()) co_return;
    co_await wait_for_pidfd(process.exit_descriptor());
    // Without a pidfd (or after a failed wait), poll.
    asio::steady_timer timer(executor);
    while (!process.try_reap()) {
        timer.expires_after(std::chrono::milliseconds(20));
        co_await timer.async_wait(asio::use_awaitable);
    }
}

// The shell's exit as one more input that ends. It never reaps: the task does, so that a stop's
// kill, which may still come, reaches the command's own group and no one else's.
asio::awaitable<void> post_exit(pid_t pid, base::UniqueFd exit_fd, StreamedProducer inbox) {
    auto executor = co_await asio::this_coro::executor;
    co_await wait_for_pidfd(std::move(exit_fd));
    // Without a pidfd (or after a failed wait), poll; a task that has ended stops the polling.
    asio::steady_timer timer(executor);
    while (inbox.consumer_open() && !CommandProcess::has_exited(pid)) {
        timer.expires_after(std::chrono::milliseconds(20));
        co_await timer.async_wait(asio::use_awaitable);
    }
    inbox.try_push(StreamedEvent::input_end());
}

void pump_pipe(::trawlex::runtime::BlockingPool& pool, StreamedSession& session, base::UniqueFd fd) {
    pump_lines(pool, std::make_unique<FdLineReader>(std::move(fd), session.interrupt()), session.make_producer());
}

}  // namespace

asio::awaitable<base::Result<void>> run_command_source(Paths paths, StreamedTask task, CommandLine command,
                                                       StopReceiver stop, ::trawlex::runtime::BlockingPool& pool) {
    auto executor = co_await asio::this_coro::executor;
    auto opened = StreamedSession::open(executor, paths, task, std::move(stop));
    if (!opened) co_return opened.take_error();
    auto session = std::move(opened).value();

    auto started = CommandProcess::start(command.text, command.working_dir);
    if (!started) co_return started.take_error();
    std::shared_ptr<CommandProcess> process = std::move(started).value();
    send_streamed_status(*task.channel, task.source_id, "active");

    // Both pipes feed the one inbox: lines interleave in the order they are read, and each
    // pipe's own lines keep their order.
    pump_pipe(pool, *session, process->take_stdout());
    pump_pipe(pool, *session, process->take_stderr());
    ::trawlex::runtime::spawn_detached(executor,
                                       post_exit(process->pid(), process->exit_descriptor(), session->make_producer()));

    ingest::StreamIngestor ingestor(task.source_id, task.seq_counter);
    StoreLossReport loss_report;
    auto& index = *task.index;
    auto& channel = *task.channel;
    int inputs_ended = 0;
    for (;;) {
        ask_for_tick_if_due(*session, &ingestor, loss_report);
        auto event = co_await session->next();
        if (!event) co_return ingestor.finish(index, channel);
        switch (event->kind) {
            case StreamedEvent::Kind::Lines:
                if (auto ingested = ingestor.ingest_lines(event->batch, session->writer(), index, channel); !ingested) {
                    log_streamed_error(kIngestError, ingested.error().message);
                }
                break;
            case StreamedEvent::Kind::Tick:
                if (auto ticked = on_streamed_tick(*session, &ingestor, loss_report, task); !ticked) co_return ticked;
                break;
            case StreamedEvent::Kind::InputError:
                // A failed pipe has ended as well; the other one goes on.
                log_streamed_error(kReadError, event->text);
                [[fallthrough]];
            case StreamedEvent::Kind::InputEnd:
                // A command that closed its output but runs on is still running: a stop kills it.
                if (++inputs_ended < kInputs) break;
                if (auto finished = ingestor.finish(index, channel); !finished) co_return finished;
                co_await wait_for_exit(*process);
                send_streamed_status(channel, task.source_id, "done",
                                     process->exit_status() ? exit_status_text(*process->exit_status()) : std::nullopt);
                co_return base::Result<void>();
            case StreamedEvent::Kind::Stop: {
                if (auto killed = process->kill_group(); killed) co_await wait_for_exit(*process);
                if (auto finished = ingestor.finish(index, channel); !finished) co_return finished;
                send_streamed_status(channel, task.source_id, "stopped");
                co_return base::Result<void>();
            }
            case StreamedEvent::Kind::Connected:
            case StreamedEvent::Kind::AcceptError:
                break;
        }
    }
}

CommandHandle spawn_command_source(const asio::any_io_executor& executor, ::trawlex::runtime::BlockingPool& pool,
                                   Paths paths, std::string command_text, std::optional<std::string> working_dir,
                                   StreamedTask task) {
    auto [stop_sender, stop_receiver] = make_stop_signal();
    const base::Uuid source_id = task.source_id;
    CommandLine command{std::move(command_text), std::move(working_dir)};
    // A command whose task fails (most often one that could not be run) has ended: "done" with
    // the reason, as an exited one says its code.
    runtime::SourceTaskReport report{task.channel, source_id, "done"};
    runtime::spawn_source_task(
        executor, "Command",
        run_command_source(std::move(paths), std::move(task), std::move(command), std::move(stop_receiver), pool),
        std::move(report));
    return CommandHandle(std::move(stop_sender), source_id);
}

}  // namespace trawlex::sources::command
