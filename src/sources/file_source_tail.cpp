#include "base/os_error.hpp"
#include "sources/file_source.hpp"
#include "sources/file_source_lines.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace trawlex::sources::file {

namespace {

// Indexes what the task's file holds past the tail offset and advances the offset over it.
base::Result<void> read_held_file(FileTask& task, LastLine last, std::vector<types::IndexEntry>& entries) {
    const int fd = task.file->fd.get();
    struct stat st {};
    if (::fstat(fd, &st) != 0) return base::make_error(base::os_error_text(errno));
    const auto length = static_cast<std::uint64_t>(st.st_size);
    if (length != task.seen_length) {
        task.seen_length = length;
        task.changed_at = std::chrono::steady_clock::now();
    }

    // Shorter than what was read: truncated in place, and read again from its start. What the old
    // entries were read from is gone; their ranges would show the new text, so their text reads as gone.
    // The new text joins none of them.
    if (length < task.tail_offset) {
        release_held_entry(task, entries);
        task.tail_offset = 0;
        entries::file_generations().truncated(task.source_id, task.seq_counter->load());
    }
    if (length == task.tail_offset) {
        task.unterminated = false;
        return {};
    }
    if (::lseek(fd, static_cast<off_t>(task.tail_offset), SEEK_SET) < 0) {
        return base::make_error(base::os_error_text(errno));
    }

    // One indexer from read to read: the last entry may still gain lines from the next one.
    ingest::LineIndexer& indexer = tail_line_indexer(task);
    ingest::LineIndexOutput out;
    FileLineReader reader(fd, last);
    base::Result<void> read;
    for (;;) {
        // What is read after a stop would be dropped anyway.
        if (task.stop_requested()) return {};
        const std::uint64_t offset = task.tail_offset + reader.consumed();
        auto line = reader.next_line();
        if (!line) {
            read = line.take_error();
            break;
        }
        if (!line.value()) break;
        indexer.push_line(offset, *line.value(), std::nullopt, std::nullopt, out);
        if (out.format_detected) record_detected_format(task, std::exchange(out.format_detected, nullptr));
    }
    // The indexer has taken the lines before a failure, so they are not read again: the next read
    // starts at the line that failed.
    task.tail_offset += reader.consumed();
    if (read) task.unterminated = reader.left_unterminated();
    entries.insert(entries.end(), out.entries.begin(), out.entries.end());
    return read;
}

}  // namespace

base::Result<std::vector<types::IndexEntry>> read_new_entries(FileTask& task, LastLine last) {
    auto named = open_source_file(task.path);
    if (!named) return named.take_error();
    std::vector<types::IndexEntry> entries;
    if (!task.file || !task.file->same_file((*named)->device, (*named)->inode)) {
        // The path names another file now (rotated by rename and re-create): what was written to
        // the old one before that is read first, whole, and then the new one from its start.
        if (task.file) {
            // The old file stays until its rest is read; what came before a failure is kept.
            if (auto rest = read_held_file(task, LastLine::take, entries); !rest) {
                if (entries.empty()) return rest.take_error();
                return entries;
            }
        }
        // The new file's lines join no entry of the old one.
        release_held_entry(task, entries);
        begin_file(task, std::move(named).value());
        if (task.tail_indexer) task.tail_indexer->read_times_against(task.file->modified);
        task.changed_at = std::chrono::steady_clock::now();
        // The old file's entries are not lost to a failure of the new one's read: the next
        // event tries the new file again.
        if (auto read = read_held_file(task, last, entries); !read && entries.empty()) return read.take_error();
        return entries;
    }
    // What was read before a failure is kept; the next read tries again from there.
    if (auto read = read_held_file(task, last, entries); !read && entries.empty()) return read.take_error();
    return entries;
}

}  // namespace trawlex::sources::file
