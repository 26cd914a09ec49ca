#include "base/os_error.hpp"
#include "base/unique_fd.hpp"
#include "sources/file_source.hpp"
#include "sources/file_source_lines.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace trawlex::sources::file {

base::Result<std::vector<types::IndexEntry>> read_new_entries(FileTask& task) {
    base::UniqueFd fd(::open(task.path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return base::make_error(base::os_error_text(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return base::make_error(base::os_error_text(errno));
    const auto length = static_cast<std::uint64_t>(st.st_size);

    // Shorter than what was read: truncated or replaced. The old entries keep their ranges.
    if (length < task.tail_offset) task.tail_offset = 0;
    if (length == task.tail_offset) return std::vector<types::IndexEntry>();
    if (::lseek(fd.get(), static_cast<off_t>(task.tail_offset), SEEK_SET) < 0) {
        return base::make_error(base::os_error_text(errno));
    }

    // A fresh indexer per read: an entry never spans two reads.
    ingest::LineIndexer indexer(task.source_id, task.seq_counter, task.file_name, task.format);
    ingest::LineIndexOutput out;
    FileLineReader reader(fd.get());
    for (;;) {
        const std::uint64_t offset = task.tail_offset + reader.consumed();
        auto line = reader.next_line();
        if (!line) return line.take_error();
        if (!line.value()) break;
        indexer.push_line(offset, *line.value(), std::nullopt, std::nullopt, out);
        if (out.format_detected) record_detected_format(task, std::exchange(out.format_detected, nullptr));
    }
    indexer.finish(out);
    if (out.format_detected) record_detected_format(task, std::exchange(out.format_detected, nullptr));
    task.tail_offset += reader.consumed();
    return std::move(out.entries);
}

}  // namespace trawlex::sources::file
