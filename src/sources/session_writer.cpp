#include "sources/session_writer.hpp"

#include "base/os_error.hpp"
#include "sources/session_directory.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

namespace trawlex::sources::session {

namespace {

struct Appended {
    std::size_t bytes;     // at least one
    std::uint64_t landed;  // the file offset of the first of them
};

// One write of the pieces to the end of the file, and where its bytes landed.
base::Result<Appended> append_once(int fd, const iovec* pieces, std::size_t count) {
    for (;;) {
        const ssize_t n = ::writev(fd, pieces, static_cast<int>(count));
        if (n < 0) {
            if (errno == EINTR) continue;
            return base::make_error(base::os_error_text(errno));
        }
        if (n == 0) return base::make_error("failed to write whole buffer");
        // With O_APPEND our own offset ends where our write ended, whatever others appended.
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        if (end < 0) return base::make_error(base::os_error_text(errno));
        return Appended{static_cast<std::size_t>(n), static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(n)};
    }
}

}  // namespace

base::Result<std::unique_ptr<SessionWriter>> SessionWriter::create(const Paths& paths,
                                                                   const base::Uuid& source_id) {
    const std::filesystem::path dir = session_dir(paths);
    if (auto made = create_private_directories(dir); !made) return made.take_error();

    std::filesystem::path path = dir / (source_id.to_string() + ".log");
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return base::make_error(base::os_error_text(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return base::make_error(base::os_error_text(err));
    }
    return std::unique_ptr<SessionWriter>(
        new SessionWriter(std::move(path), fd, static_cast<std::uint64_t>(st.st_size)));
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
            auto once = append_once(fd_, pieces.data() + piece, pieces.size() - piece);
            if (!once) return once.take_error();
            std::uint64_t at = once->landed;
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
    std::size_t written = 0;
    std::size_t next = 0;  // the first record whose start has no offset yet
    while (written < bytes.size()) {
        iovec rest{const_cast<char*>(bytes.data() + written), bytes.size() - written};
        auto once = append_once(fd_, &rest, 1);
        if (!once) return once.take_error();
        const std::uint64_t landed = once->landed;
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
        }
    }
    return {};
}

}  // namespace trawlex::sources::session
