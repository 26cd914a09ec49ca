#include "base/os_error.hpp"
#include "sources/file/file_source.hpp"
#include "sources/file/file_source_lines.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace trawlex::sources::file {

namespace {

// The seqs given from now on are those of entries of `tailed`'s file; false once it is not kept.
bool numbering_from(FileTask& task, const TailedFile& tailed) {
    return entries::file_generations().reading(task.source_id, tailed.file, task.seq_counter->load());
}

// The file's length now, noting when it last changed.
base::Result<std::uint64_t> observe_length(FileTask& task, TailedFile& tailed) {
    struct stat st {};
    if (::fstat(tailed.file->fd.get(), &st) != 0) return base::make_error(base::os_error_text(errno));
    const auto length = static_cast<std::uint64_t>(st.st_size);
    if (length != tailed.seen_length) {
        tailed.seen_length = length;
        tailed.changed_at = task.now();
    }
    return length;
}

void add_output(FileTask& task, ingest::LineIndexOutput& out, std::vector<types::IndexEntry>& entries) {
    if (out.format_detected) record_detected_format(task, std::exchange(out.format_detected, nullptr));
    entries.insert(entries.end(), out.entries.begin(), out.entries.end());
    out.entries.clear();
}

// The unterminated line the last read left is a line as it stands: the file's reading ends.
void take_unterminated_line(FileTask& task, TailedFile& tailed, std::vector<types::IndexEntry>& entries) {
    if (tailed.unterminated.empty()) return;
    const std::string line = std::exchange(tailed.unterminated, {});
    if (!numbering_from(task, tailed)) return;
    ingest::LineIndexOutput out;
    tail_line_indexer(task, tailed).push_line(tailed.tail_offset, line, std::nullopt, std::nullopt, out);
    tailed.tail_offset += line.size();
    add_output(task, out, entries);
}

// A file whose reading ends gives what it held: its unterminated line, then its last entry.
void end_reading(FileTask& task, TailedFile& tailed, std::vector<types::IndexEntry>& entries) {
    take_unterminated_line(task, tailed, entries);
    release_held_entry(task, tailed, entries);
}

// Indexes what `tailed` holds past its tail offset, up to `length`, and advances the offset over it.
base::Result<void> read_from_offset(FileTask& task, TailedFile& tailed, std::uint64_t length, LastLine last,
                                    std::vector<types::IndexEntry>& entries) {
    if (length == tailed.tail_offset) {
        tailed.unterminated.clear();
        return {};
    }
    const int fd = tailed.file->fd.get();
    if (::lseek(fd, static_cast<off_t>(tailed.tail_offset), SEEK_SET) < 0) {
        return base::make_error(base::os_error_text(errno));
    }
    numbering_from(task, tailed);

    // One indexer from read to read: the last entry may still gain lines from the next one.
    ingest::LineIndexer& indexer = tail_line_indexer(task, tailed);
    ingest::LineIndexOutput out;
    FileLineReader reader(fd, last);
    base::Result<void> read;
    for (;;) {
        // What is read after a stop would be dropped anyway.
        if (task.stop_requested()) return {};
        const std::uint64_t offset = tailed.tail_offset + reader.consumed();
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
    tailed.tail_offset += reader.consumed();
    if (read) tailed.unterminated = reader.take_unterminated();
    add_output(task, out, entries);
    return read;
}

// Indexes what the current file holds past the tail offset and advances the offset over it.
base::Result<void> read_current_file(FileTask& task, LastLine last, std::vector<types::IndexEntry>& entries) {
    TailedFile& current = task.current;
    auto length = observe_length(task, current);
    if (!length) return length.take_error();

    // Shorter than what was read: truncated in place, and read again from its start. What the old
    // entries were read from is gone; their ranges would show the new text, so their text reads as gone.
    // The new text joins none of them.
    if (*length < current.tail_offset) {
        end_reading(task, current, entries);
        current.tail_offset = 0;
        entries::file_generations().truncated(task.source_id, task.seq_counter->load());
    }
    return read_from_offset(task, current, *length, last, entries);
}

// Replaced files closed to keep the bound are read no more, and closed here too.
void drop_files_not_kept(FileTask& task, std::vector<types::IndexEntry>& entries) {
    std::vector<TailedFile> kept;
    for (TailedFile& tailed : task.replaced) {
        // Nothing more of it could be read back.
        if (!entries::file_generations().holds(task.source_id, tailed.file)) {
            release_held_entry(task, tailed, entries);
            continue;
        }
        kept.push_back(std::move(tailed));
    }
    task.replaced = std::move(kept);
}

// Reads on in the files the path named before, as long as their writers go on; one that has
// stayed the same for long enough, got shorter or is no longer kept is read no more.
base::Result<void> read_replaced_files(FileTask& task, std::vector<types::IndexEntry>& entries) {
    base::Result<void> first_failure;
    drop_files_not_kept(task, entries);
    std::vector<TailedFile> still_read;
    for (TailedFile& tailed : task.replaced) {
        auto length = observe_length(task, tailed);
        // Looked at before the read, which may take in what was written since the length was read.
        const bool shorter = length && *length < tailed.tail_offset;
        if (length && !shorter) {
            auto read = read_from_offset(task, tailed, *length, LastLine::leave, entries);
            if (!read && first_failure) first_failure = read.take_error();
        } else if (!length && first_failure) {
            first_failure = length.take_error();
        }
        if (shorter || task.now() - tailed.changed_at >= kReplacedQuietTime) {
            end_reading(task, tailed, entries);
            continue;
        }
        still_read.push_back(std::move(tailed));
    }
    task.replaced = std::move(still_read);
    return first_failure;
}

// The current file is replaced by `named`; it is read on as a replaced one.
void replace_current_file(FileTask& task, entries::OpenedFilePtr named, std::vector<types::IndexEntry>& entries) {
    TailedFile old = std::move(task.current);
    // The current file's indexer goes on with the new file (begin_file keeps it): it knows the
    // source's times.
    task.current.indexer = std::exchange(old.indexer, std::nullopt);
    if (task.current.indexer) {
        // Frames the old file gets later follow the entry its reading handed out last.
        if (const auto held_ms = task.current.indexer->finished_entry_time()) {
            tail_line_indexer(task, old).follow_finished_entry(*held_ms);
        }
    }
    old.changed_at = task.now();
    task.replaced.push_back(std::move(old));
    begin_file(task, std::move(named));
    drop_files_not_kept(task, entries);
    if (task.current.indexer) task.current.indexer->read_times_against(task.current.file->modified);
}

}  // namespace

base::Result<std::vector<types::IndexEntry>> read_new_entries(FileTask& task, LastLine last) {
    auto named = open_source_file(task.path);
    if (!named) return named.take_error();
    std::vector<types::IndexEntry> entries;
    // What the writers of replaced files wrote since is older than the new file's lines.
    auto replaced = read_replaced_files(task, entries);
    if (!task.current.file || !task.current.file->same_file((*named)->device, (*named)->inode)) {
        // The path names another file now (rotated by rename and re-create): what was written to
        // the old one before that is read first, whole, and then the new one from its start.
        if (task.current.file) {
            // The old file stays until its rest is read; what came before a failure is kept.
            if (auto rest = read_current_file(task, LastLine::take, entries); !rest) {
                if (entries.empty()) return rest.take_error();
                return entries;
            }
            // The new file's lines join no entry of the old one.
            release_held_entry(task, entries);
            replace_current_file(task, std::move(named).value(), entries);
        } else {
            begin_file(task, std::move(named).value());
        }
        // The old file's entries are not lost to a failure of the new one's read: the next
        // event tries the new file again.
        if (auto read = read_current_file(task, last, entries); !read && entries.empty()) return read.take_error();
        return entries;
    }
    // What was read before a failure is kept; the next read tries again from there.
    if (auto read = read_current_file(task, last, entries); !read && entries.empty()) return read.take_error();
    if (!replaced && entries.empty()) return replaced.take_error();
    return entries;
}

void release_quiet_entries(FileTask& task, std::vector<types::IndexEntry>& entries) {
    const auto now = task.now();
    if (task.current.holds_entry() && now - task.current.changed_at >= kHeldEntryWait) {
        release_held_entry(task, entries);
    }
    for (TailedFile& tailed : task.replaced) {
        if (tailed.holds_entry() && now - tailed.changed_at >= kHeldEntryWait) release_held_entry(task, tailed, entries);
    }
}

void hand_out_held(FileTask& task, std::vector<types::IndexEntry>& entries) {
    for (TailedFile& tailed : task.replaced) end_reading(task, tailed, entries);
    end_reading(task, task.current, entries);
}

bool holds_lines(const FileTask& task) {
    return task.current.holds_entry() || !task.replaced.empty();
}

}  // namespace trawlex::sources::file
