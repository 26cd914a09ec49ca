#include "sources/session_writer.hpp"

#include "base/os_error.hpp"
#include "sources/session_directory.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace trawlex::sources::session {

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
    char newline = '\n';
    iovec parts[2] = {{const_cast<char*>(line.data()), line.size()}, {&newline, 1}};
    iovec* next = parts;
    int left = 2;
    bool first_write = true;
    std::uint64_t start = 0;
    while (left > 0) {
        const ssize_t n = ::writev(fd_, next, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return base::make_error(base::os_error_text(errno));
        }
        if (n == 0) return base::make_error("failed to write whole buffer");
        if (first_write) {
            // With O_APPEND our own offset ends where our write ended, whatever others appended.
            const off_t end = ::lseek(fd_, 0, SEEK_CUR);
            if (end < 0) return base::make_error(base::os_error_text(errno));
            start = static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(n);
            first_write = false;
        }
        auto done = static_cast<std::size_t>(n);
        while (left > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --left;
        }
        if (left > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
    size_ = start + line.size() + 1;
    return start;
}

}  // namespace trawlex::sources::session
