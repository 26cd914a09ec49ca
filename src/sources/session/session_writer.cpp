#include "sources/session/session_writer.hpp"

#include "base/os_error.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>
#include <optional>
#include <vector>

namespace trawlex::sources::session {

// One write of the pieces to the end of the file, and where its bytes landed.
base::Result<SessionWriter::Appended> SessionWriter::append_once(const iovec* pieces, std::size_t count) {
    for (;;) {
        const ssize_t n = write_call_(fd_, pieces, static_cast<int>(count));
        if (n < 0) {
            if (errno == EINTR) continue;
            last_error_ = errno;
            return base::make_error(base::os_error_text(errno));
        }
        if (n == 0) {
            last_error_ = ENOSPC;
            return base::make_error("failed to write whole buffer");
        }
        // With O_APPEND our own offset ends where our write ended, whatever others appended.
        const off_t end = ::lseek(fd_, 0, SEEK_CUR);
        if (end < 0) {
            last_error_ = errno;
            return base::make_error(base::os_error_text(errno));
        }
        return Appended{static_cast<std::size_t>(n), static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(n)};
    }
}

void SessionWriter::undo_failed_write(std::optional<std::uint64_t> whole_end, std::uint64_t unstored_lines) {
    lost_lines_ += unstored_lines;
    if (!whole_end) return;  // nothing of this call reached the file
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return;
    const auto file_end = static_cast<std::uint64_t>(st.st_size);
    // Only bytes of ours lie past the last whole line while we hold the lock; a file that ends
    // anywhere else was written by someone who does not take it, and is left alone.
    const off_t ours = ::lseek(fd_, 0, SEEK_CUR);
    if (file_end > *whole_end && ours >= 0 && static_cast<std::uint64_t>(ours) == file_end) {
        if (::ftruncate(fd_, static_cast<off_t>(*whole_end)) == 0) size_ = *whole_end;
    }
}

base::Result<std::unique_ptr<SessionWriter>> SessionWriter::open(std::filesystem::path path,
                                                                 std::shared_ptr<std::mutex> append_lock,
                                                                 WriteCall write_call) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return base::make_error(fmt::format("cannot open session file {}: {}", path.string(), base::os_error_text(errno)));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return base::make_error(base::os_error_text(err));
    }
    return std::unique_ptr<SessionWriter>(new SessionWriter(std::move(path), std::move(append_lock), fd,
                                                            static_cast<std::uint64_t>(st.st_size),
                                                            std::move(write_call)));
}

SessionWriter::~SessionWriter() { ::close(fd_); }

base::Result<std::uint64_t> SessionWriter::write_line(std::string_view line) {
    std::vector<std::uint64_t> offsets;
    const std::string_view one[] = {line};
    if (auto written = write_lines(one, offsets); !written) return written.take_error();
    return offsets.front();
}

base::Result<void> SessionWriter::write_lines(std::span<const std::string_view> lines,
                                              std::vector<std::uint64_t>& offsets) {
    offsets.clear();
    static const char newline = '\n';
    // Each line is two pieces: its bytes and the "\n".
    constexpr std::size_t kMaxPieces = std::min<std::size_t>(IOV_MAX, 1024);
    std::vector<iovec> pieces;
    pieces.reserve(std::min(kMaxPieces, lines.size() * 2));
    const std::lock_guard lock(*append_lock_);
    // Where the last whole line of this call ended (or where its first byte landed).
    std::optional<std::uint64_t> whole_end;
    std::size_t next_line = 0;
    while (next_line < lines.size()) {
        pieces.clear();
        while (next_line < lines.size() && pieces.size() + 2 <= kMaxPieces) {
            const auto line = lines[next_line++];
            pieces.push_back({const_cast<char*>(line.data()), line.size()});
            pieces.push_back({const_cast<char*>(&newline), 1});
        }
        std::size_t piece = 0;
        // Where the line being written started: the first of its bytes tells, wherever the
        // write that carried it landed (another writer may append between two writes).
        std::uint64_t line_start = 0;
        bool line_started = false;
        while (piece < pieces.size()) {
            auto once = append_once(pieces.data() + piece, pieces.size() - piece);
            if (!once) {
                undo_failed_write(whole_end, lines.size() - offsets.size());
                if (!offsets.empty()) size_ = offsets.back() + lines[offsets.size() - 1].size() + 1;
                return once.take_error();
            }
            std::uint64_t at = once->landed;
            if (!whole_end) whole_end = at;
            std::size_t done = once->bytes;
            while (piece < pieces.size() && done > 0) {
                iovec& current = pieces[piece];
                if (piece % 2 == 0 && !line_started) {
                    line_start = at;
                    line_started = true;
                }
                const std::size_t taken = std::min(done, current.iov_len);
                at += taken;
                done -= taken;
                if (taken < current.iov_len) {
                    current.iov_base = static_cast<char*>(current.iov_base) + taken;
                    current.iov_len -= taken;
                    break;
                }
                // A line counts as stored once its "\n" is.
                if (++piece % 2 == 0) {
                    offsets.push_back(line_start);
                    whole_end = at;
                    line_started = false;
                }
            }
        }
    }
    size_ = offsets.empty() ? size_ : offsets.back() + lines.back().size() + 1;
    return {};
}

base::Result<void> SessionWriter::write_records(const ingest::LineBatch& records, std::vector<std::uint64_t>& offsets) {
    offsets.clear();
    record_starts_.clear();
    const std::string_view bytes =
        records.empty() ? std::string_view() : std::string_view(records[0].data(), records.byte_size());
    const std::lock_guard lock(*append_lock_);
    std::optional<std::uint64_t> whole_end;
    std::size_t written = 0;
    std::size_t next = 0;  // the first record whose start has no offset yet
    while (written < bytes.size()) {
        iovec rest{const_cast<char*>(bytes.data() + written), bytes.size() - written};
        auto once = append_once(&rest, 1);
        if (!once) {
            undo_failed_write(whole_end, records.size() - offsets.size());
            return once.take_error();
        }
        const std::uint64_t landed = once->landed;
        if (!whole_end) whole_end = landed;
        const std::size_t until = written + once->bytes;
        // A record starts where the write that carried its first byte put it.
        for (; next < records.size(); ++next) {
            const std::size_t start = next == 0 ? 0 : records.end_of(next - 1);
            if (start >= until) break;
            record_starts_.push_back(landed + (start - written));
        }
        written = until;
        // A record counts as stored once its "\n" is.
        while (offsets.size() < record_starts_.size() && records.end_of(offsets.size()) <= written) {
            offsets.push_back(record_starts_[offsets.size()]);
            size_ = offsets.back() + records[offsets.size() - 1].size();
            whole_end = size_;
        }
    }
    return {};
}

}  // namespace trawlex::sources::session
