/*
 * These are the steps for opening a source's file, making it the current one and keeping the
 * indexer that turns its lines into entries. begin_file has to run before the indexer is asked
 * for, as tail_line_indexer reads the file's modification time. An indexer may hold back its last
 * entry between reads; release_held_entry forces it out. A format found on the way goes through
 * record_detected_format into the task, where indexers made later pick it up.
 */
#include "sources/file/file_source_task.hpp"

#include "sources/source_handle.hpp"
#include "base/os_error.hpp"
#include "ingest/notify.hpp"
#include "runtime/available_cores.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace trawlex::sources::file {

std::size_t InitialReadOptions::default_workers() {
    return std::clamp<std::size_t>(::trawlex::runtime::available_cores(), 1, 16);
}

// file_name is taken from the member path, as file_path has been moved from by then; this relies
// on path being declared before file_name.
FileTask::FileTask(base::Uuid id, std::string file_path, ::trawlex::runtime::ChannelPtr source_channel,
                   storage::SharedIndexPtr shared_index, std::shared_ptr<ingest::SeqCounter> counter,
                   ::trawlex::runtime::BlockingPool& blocking_pool)
    : source_id(id),
      path(std::move(file_path)),
      channel(std::move(source_channel)),
      index(std::move(shared_index)),
      seq_counter(std::move(counter)),
      pool(&blocking_pool),
      file_name(path_file_name(path)) {}

base::Result<entries::OpenedFilePtr> open_source_file(const std::string& path) {
    base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return base::make_error(base::os_error_text(errno));
    struct stat st {};
    // Asking the descriptor, not the path, ties device and inode to the file that was opened, even
    // if the path is renamed in between. read_new_entries compares them to notice a rotation.
    if (::fstat(fd.get(), &st) != 0) return base::make_error(base::os_error_text(errno));
    const types::Timestamp modified{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                                    static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
    return std::make_shared<const entries::OpenedFile>(std::move(fd), st.st_dev, st.st_ino, modified);
}

void begin_file(FileTask& task, entries::OpenedFilePtr file) {
    // Nothing of the file before carries over but its indexer, which knows the source's times.
    TailedFile fresh;
    // Taken out before task.current is overwritten below. Offset, unterminated text and seen
    // length start again from their defaults.
    fresh.indexer = std::move(task.current.indexer);
    fresh.file = std::move(file);
    // Quiet times are measured from here; the default time point would make a new file look long
    // unchanged.
    fresh.changed_at = task.now();
    task.current = std::move(fresh);
    // Every entry of this file is numbered after every entry of the one before it.
    entries::file_generations().begin(task.source_id, task.current.file, task.seq_counter->load());
}

ingest::LineIndexer& tail_line_indexer(FileTask& task) { return tail_line_indexer(task, task.current); }

ingest::LineIndexer& tail_line_indexer(FileTask& task, TailedFile& tailed) {
    if (!tailed.indexer) {
        // The format is passed only at creation, so a later change of task.format does not reach
        // an existing indexer through here.
        tailed.indexer.emplace(task.source_id, task.seq_counter, task.file_name, task.format, tailed.file->modified);
    }
    return *tailed.indexer;
}

void release_held_entry(FileTask& task, std::vector<types::IndexEntry>& entries) {
    release_held_entry(task, task.current, entries);
}

void release_held_entry(FileTask& task, TailedFile& tailed, std::vector<types::IndexEntry>& entries) {
    if (!tailed.indexer) return;
    ingest::LineIndexOutput out;
    // The indexer itself stays in place, so later lines of the file still go through it.
    tailed.indexer->finish(out);
    // Finishing can be what settles the format, so it is recorded here too.
    if (out.format_detected) record_detected_format(task, std::move(out.format_detected));
    entries.insert(entries.end(), out.entries.begin(), out.entries.end());
}

void record_detected_format(FileTask& task, formats::loader::FormatPtr format) {
    if (!format || task.stop_requested()) return;
    task.format = std::move(format);
    // What lock() returns lives only until this statement ends, so the send below runs without it.
    task.index->lock()->register_source_format(task.source_id, task.format);
    (void)ingest::notify::send_format_detected(*task.channel, *task.format);
}

}  // namespace trawlex::sources::file
