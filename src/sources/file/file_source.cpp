#include "sources/file/file_source.hpp"

#include "base/log.hpp"
#include "ingest/batch.hpp"
#include "ingest/notify.hpp"
#include "runtime/run_blocking.hpp"
#include "runtime/runtime.hpp"
#include "runtime/tick_requests.hpp"
#include "sources/file/file_source_inbox.hpp"
#include "sources/file/file_watcher.hpp"
#include "sources/source_task.hpp"

#include <asio/this_coro.hpp>

#include <fmt/format.h>

#include <utility>

namespace trawlex::sources::file {

namespace {

// Marks the task stopped for the initial read, and wakes the tail loop.
asio::awaitable<void> forward_stop(StopReceiver stop, std::shared_ptr<std::atomic<bool>> stopped,
                                   FileInbox::Producer inbox) {
    co_await stop.wait();
    stopped->store(true, std::memory_order_release);
    (void)inbox.try_push(FileTaskEvent::stop());
}

base::Result<void> append_tail_pending(FileTask& task) {
    const auto count = ingest::BatchAppender::append_entries(std::exchange(task.tail_pending, {}), *task.index);
    return ingest::notify::send_total_count(*task.channel, count);
}

// Reads what is new and appends once enough is pending. Fails only when the count can't be sent.
asio::awaitable<base::Result<void>> read_changes(FileTask& task, LastLine last = LastLine::leave) {
    auto read_job = [&task, last] { return read_new_entries(task, last); };
    auto entries = co_await ::trawlex::runtime::run_blocking(*task.pool, std::move(read_job));
    if (!entries) {
        base::log::get("sources")->warn("Error reading file changes: {}", entries.error().message);
        co_return base::Result<void>();
    }
    task.tail_pending.insert(task.tail_pending.end(), entries->begin(), entries->end());
    if (task.tail_pending.size() < kTailBatchEntries) co_return base::Result<void>();
    co_return append_tail_pending(task);
}

// The files the task held are closed when it ends. A stopped source is gone from the index; the
// entries of one that failed are read by its path again; those of replaced files have lost their text.
struct RetireFilesOnExit {
    const FileTask& task;
    ~RetireFilesOnExit() {
        if (task.stop_requested()) {
            entries::file_generations().forget(task.source_id);
        } else {
            entries::file_generations().retire(task.source_id);
        }
    }
};

// Closes the inbox first, so that a watcher thread blocked in its push is released before the
// watcher (declared earlier) joins it; and ends the tick poster.
struct CloseOnExit {
    FileInbox& inbox;
    ::trawlex::runtime::TickRequests& ticks;
    ~CloseOnExit() {
        inbox.close();
        ticks.close();
    }
};

// A tick has work while entries wait to be appended, an entry is held, or replaced files are read.
// An unterminated last line alone waits for the event of its line feed.
bool wants_tick(const FileTask& task) { return !task.tail_pending.empty() || holds_lines(task); }

// What the tail held goes to the index with its pending entries; nothing is sent. The index
// refuses them when the stop comes with the source's removal.
void append_at_stop(FileTask& task) {
    hand_out_held(task, task.tail_pending);
    if (task.tail_pending.empty()) return;
    (void)ingest::BatchAppender::append_entries(std::exchange(task.tail_pending, {}), *task.index);
}

// A file that is not tailed waits for its stop only.
asio::awaitable<base::Result<void>> wait_for_stop(FileTask& task, std::shared_ptr<FileInbox> inbox) {
    for (;;) {
        auto event = co_await inbox->next();
        if (!event || event->kind == FileTaskEvent::Kind::Stop || task.stop_requested()) co_return base::Result<void>();
    }
}

asio::awaitable<base::Result<void>> follow_file(FileTask& task, std::shared_ptr<FileInbox> inbox) {
    auto watch_producer = std::make_shared<FileInbox::Producer>(inbox->make_producer());
    auto created = FileWatcher::create(kWatchDebounce, [watch_producer](FileWatchResult result) {
        // Blocks while the task is behind; false once the task is gone, and the result with it.
        (void)watch_producer->push(FileTaskEvent::watch(std::move(result)));
    });
    if (!created) co_return base::make_error(fmt::format("Failed to create debouncer: {}", created.error().message));
    std::unique_ptr<FileWatcher> watcher = std::move(created).value();
    auto ticks = ::trawlex::runtime::TickRequests::create();
    CloseOnExit close_inbox{*inbox, *ticks};
    if (auto watching = watcher->watch(task.path); !watching) {
        co_return base::make_error(fmt::format("Failed to watch file: {}", watching.error().message));
    }

    // What was written between the end of the initial read and the watch raised no event.
    if (auto handled = co_await read_changes(task); !handled) co_return handled;

    auto executor = co_await asio::this_coro::executor;
    ::trawlex::runtime::spawn_detached(executor, ::trawlex::runtime::post_asked_ticks_into(
                                                     ticks, kTailTick, inbox->make_producer(), &FileTaskEvent::tick));

    for (;;) {
        if (wants_tick(task)) ticks->ask();
        auto event = co_await inbox->next();
        if (!event || event->kind == FileTaskEvent::Kind::Stop || task.stop_requested()) {
            append_at_stop(task);
            co_return base::Result<void>();
        }
        if (event->kind == FileTaskEvent::Kind::Tick) {
            // Writes to a replaced file raise no event: each tick looks at it.
            if (!task.replaced.empty()) {
                if (auto handled = co_await read_changes(task); !handled) co_return handled;
            }
            release_quiet_entries(task, task.tail_pending);
            if (task.tail_pending.empty()) continue;
            if (auto sent = append_tail_pending(task); !sent) co_return sent;
            continue;
        }
        // The watcher's own errors change nothing: the next event reads whatever is new.
        if (!event->result->ok()) continue;
        if (auto handled = co_await read_changes(task); !handled) co_return handled;
    }
}

}  // namespace

FileSource spawn_file_source(const asio::any_io_executor& executor, ::trawlex::runtime::BlockingPool& pool,
                             base::Uuid source_id, std::string path, ::trawlex::runtime::ChannelPtr channel,
                             storage::SharedIndexPtr index, std::shared_ptr<ingest::SeqCounter> seq_counter) {
    auto [sender, receiver] = make_stop_signal();
    runtime::SourceTaskReport report{channel, source_id};
    runtime::spawn_source_task(executor, "File",
                               run_file_source(source_id, path, std::move(channel), std::move(index),
                                               std::move(seq_counter), std::move(receiver), pool),
                               std::move(report));
    return FileSource(std::move(sender), std::move(path), source_id);
}

asio::awaitable<base::Result<void>> run_file_source(base::Uuid source_id, std::string path,
                                                    ::trawlex::runtime::ChannelPtr channel,
                                                    storage::SharedIndexPtr index,
                                                    std::shared_ptr<ingest::SeqCounter> seq_counter,
                                                    StopReceiver stop, ::trawlex::runtime::BlockingPool& pool) {
    FileTask task(source_id, std::move(path), std::move(channel), std::move(index), std::move(seq_counter), pool);
    RetireFilesOnExit retire{task};
    auto executor = co_await asio::this_coro::executor;
    // Made before the initial read so that a stop during it is seen, and kept by the tail loop.
    auto inbox = FileInbox::create(executor, kWatchQueueCapacity);
    ::trawlex::runtime::spawn_detached(executor, forward_stop(std::move(stop), task.stopped, inbox->make_producer()));

    auto loaded = co_await load_initial_content(task);
    if (!loaded) co_return loaded;
    if (task.stop_requested()) co_return base::Result<void>();
    // Its size stays 0 and no change to it is announced: there is nothing to follow.
    if (!task.length_known) co_return co_await wait_for_stop(task, std::move(inbox));
    co_return co_await follow_file(task, std::move(inbox));
}

}  // namespace trawlex::sources::file
