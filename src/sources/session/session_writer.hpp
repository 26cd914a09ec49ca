#pragma once
// The session file of one streamed source: every ingested line is appended to it, and the index
// points at the offsets where the lines start.

#include "base/result.hpp"
#include "ingest/session_writer.hpp"

#include <sys/types.h>
#include <sys/uio.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace trawlex::sources::session {

// The one system call that stores bytes; tests put in one that runs out of space.
using WriteCall = std::function<ssize_t(int fd, const iovec* pieces, int count)>;

// The lines a writer could not store, and the error number of the last failed write.
struct StoreLoss {
    std::uint64_t lines = 0;
    int error_number = 0;
};

// Owned by one source task; the file stays on disk when the writer closes it. Writers come from
// SessionFiles, which creates the file and hands every writer of one source the same append lock.
class SessionWriter final : public ingest::SessionWriter {
public:
    // Opens the existing file at `path` for appending (never truncated, never created, no
    // symbolic link followed); a restart under the same id appends after the earlier lines.
    static base::Result<std::unique_ptr<SessionWriter>> open(std::filesystem::path path,
                                                             std::shared_ptr<std::mutex> append_lock,
                                                             WriteCall write_call = ::writev);

    ~SessionWriter() override;
    SessionWriter(const SessionWriter&) = delete;
    SessionWriter& operator=(const SessionWriter&) = delete;

    // Appends the line and "\n" in one write; the offset is read back from the file, so lines
    // another writer appended meanwhile (an old task during a restart) cannot shift it.
    base::Result<std::uint64_t> write_line(std::string_view line) override;

    // A write that fails part-way (a full disk) is undone back to the end of the last whole line,
    // so the file never keeps a torn line that the next one would be glued to; the lines it could
    // not store are counted in loss(). Writes hold the source's append lock, so an old task's
    // writer during a restart cannot append between our write and its undoing.

    // Many lines in as few writes as the system allows (each one atomic under O_APPEND), each
    // line's offset worked out from where its write ended.
    base::Result<void> write_lines(std::span<const std::string_view> lines, std::vector<std::uint64_t>& offsets) override;

    // Records that end in their "\n", stored with as few writes as their buffer needs.
    base::Result<void> write_records(const ingest::LineBatch& records, std::vector<std::uint64_t>& offsets) override;

    const std::filesystem::path& path() const { return path_; }
    // Where this writer's last line ended, or the file's length when it was opened.
    std::uint64_t size() const { return size_; }
    // Read by the source task while its input's thread may be writing.
    StoreLoss loss() const { return {lost_lines_.load(), last_error_.load()}; }

private:
    SessionWriter(std::filesystem::path path, std::shared_ptr<std::mutex> append_lock, int fd, std::uint64_t size,
                  WriteCall write_call)
        : path_(std::move(path)),
          append_lock_(std::move(append_lock)),
          fd_(fd),
          size_(size),
          write_call_(std::move(write_call)) {}

    struct Appended {
        std::size_t bytes;     // at least one
        std::uint64_t landed;  // the file offset of the first of them
    };
    base::Result<Appended> append_once(const iovec* pieces, std::size_t count);
    // Counts the lines a failed write left unstored and cuts its torn bytes off after `whole_end`.
    void undo_failed_write(std::optional<std::uint64_t> whole_end, std::uint64_t unstored_lines);

    std::filesystem::path path_;
    std::shared_ptr<std::mutex> append_lock_;
    int fd_;
    std::uint64_t size_;
    WriteCall write_call_;
    std::atomic<std::uint64_t> lost_lines_{0};
    std::atomic<int> last_error_{0};
    std::vector<std::uint64_t> record_starts_;
};

}  // namespace trawlex::sources::session
