/*
 * Reads a descriptor, by default the process's standard input, as a streamed source. The spawn
 * function gives the receiver of a new stop signal to the posted task and the sender to the handle
 * it returns; the task runs the streamed loop with a factory for its line reader.
 */
#include "sources/streamed/stdin_source.hpp"

#include "base/os_error.hpp"
#include "sources/source_task.hpp"
#include "sources/streamed/streamed_fd_reader.hpp"
#include "sources/streamed/streamed_loop.hpp"

#include <fcntl.h>

#include <cerrno>
#include <utility>

namespace trawlex::sources::stdin {

// The coroutine keeps pool by reference, so the pool has to outlive the detached task.
asio::awaitable<base::Result<void>> run_stdin_source(Paths paths, StreamedTask task, StopReceiver stop,
                                                     ::trawlex::runtime::BlockingPool& pool, int input_fd) {
    auto make_reader = [input_fd](std::shared_ptr<InputInterrupt> interrupt)
        -> base::Result<std::unique_ptr<StreamedLineReader>> {
        // The duplicate shares its file position with input_fd, so what this source reads is gone
        // for other readers.
        const int own = ::fcntl(input_fd, F_DUPFD_CLOEXEC, 0);
        if (own < 0) return base::make_error(base::os_error_text(errno));
        return std::unique_ptr<StreamedLineReader>(
            std::make_unique<FdLineReader>(base::UniqueFd(own), std::move(interrupt), 8 * 1024));
    };
    StreamedTexts texts{"Failed to ingest stdin line: {}", "Stdin read error: {}"};
    co_return co_await run_streamed_source(std::move(paths), std::move(task), std::move(texts), std::move(stop),
                                           std::move(make_reader), pool);
}

StdinSource spawn_stdin_source(const asio::any_io_executor& executor, ::trawlex::runtime::BlockingPool& pool,
                               Paths paths, StreamedTask task, int input_fd) {
    auto [sender, receiver] = make_stop_signal();
    // The id and the channel are copied out of task before it is moved into the coroutine.
    const base::Uuid id = task.source_id;
    runtime::SourceTaskReport report{task.channel, id};
    runtime::spawn_source_task(executor, "Stdin",
                               run_stdin_source(std::move(paths), std::move(task), std::move(receiver), pool, input_fd),
                               std::move(report));
    return StdinSource(std::move(sender), id);
}

}  // namespace trawlex::sources::stdin
