/*
 * Reads the text of entries back from their log files with positioned reads. read_range and
 * read_line first ask descriptor for a file: the source's kept one if the seq is recorded in
 * file_generations, else one opened by path and cached in files_. Descriptors opened by path are
 * owned here and closed on eviction or destruction; kept ones are only shared, through held_. The
 * reads do not move a file offset, so users of one descriptor do not disturb each other.
 */
#include "entries/open_files.hpp"

#include "base/os_error.hpp"
#include "entries/read_open.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace trawlex::entries {

namespace {

// Offsets are checked against this before they are cast to off_t, which is signed and could not
// hold a larger one.
constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
constexpr std::size_t kFirstLineBlock = 4096;

base::Error os_error(int errnum) { return base::make_error(base::os_error_text(errnum)); }

// One positioned read, retried when a signal interrupts it.
ssize_t pread_retrying(int fd, char* buf, std::size_t count, std::uint64_t offset) {
    for (;;) {
        const ssize_t n = ::pread(fd, buf, count, static_cast<off_t>(offset));
        if (n >= 0 || errno != EINTR) return n;
    }
}

constexpr std::string_view kTextGone = "text no longer in the file";

}  // namespace

base::Error text_gone_error() { return base::make_error(std::string(kTextGone), base::ErrorKind::TextGone); }

bool is_text_gone(const base::Error& error) { return error.kind == base::ErrorKind::TextGone; }

OpenFiles::~OpenFiles() {
    for (const File& f : files_) {
        if (f.fd >= 0) ::close(f.fd);
    }
    for (const int fd : deferred_close_) ::close(fd);
}

// The pointer returned is into files_ and holds only until the next call, which may erase or add
// elements. Eviction goes by age of opening; a hit does not renew a file.
base::Result<const OpenFiles::File*> OpenFiles::open_path(const std::string& path) {
    // Rows of one source usually come together: look from the most recent file back.
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) {
        if (it->path == path) return &*it;
    }
    if (files_.size() >= kMaxOpen) {
        // While read_ranges holds descriptors, one evicted here stays open until it is done.
        if (files_.front().fd >= 0) {
            if (defer_close_) deferred_close_.push_back(files_.front().fd);
            else ::close(files_.front().fd);
        }
        files_.erase(files_.begin());
    }
    File f{path};
    f.fd = open_for_read_back(path.c_str());
    // A failed open is cached too, so later rows with this path get the same error without another
    // attempt until the element is evicted.
    if (f.fd < 0) f.error = errno;
    files_.push_back(std::move(f));
    return &files_.back();
}

// The descriptor stays valid because held_ keeps a reference even if the source lets go of its
// file meanwhile.
int OpenFiles::hold(OpenedFilePtr file) {
    const int fd = file->fd.get();
    if (std::find(held_.begin(), held_.end(), file) == held_.end()) held_.push_back(std::move(file));
    return fd;
}

base::Result<int> OpenFiles::descriptor(const EntryFile& file) {
    using Kind = FileGenerations::Origin::Kind;
    const auto origin = file_generations().find(file.source_id, file.seq);
    // -1 is a success value meaning the text is gone, so callers must test for it before reading.
    if (origin && origin->kind == Kind::closed) return -1;
    // Through the source's own descriptor: a rename or a new file at the path changes nothing.
    if (origin) {
        opened_any_ = true;
        return hold(origin->file);
    }
    auto opened = open_path(file.path);
    if (!opened) return opened.take_error();
    const File& f = **opened;
    // A missing file reads as one.
    if (f.fd < 0) {
        if (f.error != ENOENT && open_error_ == 0) open_error_ = f.error;
        return os_error(f.error);
    }
    opened_any_ = true;
    return f.fd;
}

base::Result<std::string> OpenFiles::read_range(const EntryFile& file, std::uint64_t start, std::uint64_t end) {
    auto fd = descriptor(file);
    if (!fd) return fd.take_error();
    if (*fd < 0) return text_gone_error();
    if (start > kMaxOffset) return os_error(EINVAL);
    // An end at or before start gives an empty string; a plain subtraction would wrap around.
    std::uint64_t want = end > start ? end - start : 0;
    want = std::min<std::uint64_t>({want, kMaxEntryBytes, kMaxOffset - start});

    std::string out(static_cast<std::size_t>(want), '\0');
    std::size_t done = 0;
    // A single read may return less than asked: keep going until the range is in or the file ends.
    while (done < out.size()) {
        const ssize_t n = pread_retrying(*fd, out.data() + done, out.size() - done, start + done);
        if (n < 0) return os_error(errno);
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return out;
}

base::Result<std::string> OpenFiles::read_line(const EntryFile& file, std::uint64_t start) {
    auto fd = descriptor(file);
    if (!fd) return fd.take_error();
    if (*fd < 0) return text_gone_error();
    if (start > kMaxOffset) return os_error(EINVAL);
    const std::size_t limit = static_cast<std::size_t>(std::min<std::uint64_t>(kMaxEntryBytes, kMaxOffset - start));

    std::string out;
    std::size_t done = 0;
    std::size_t block = kFirstLineBlock;
    while (done < limit) {
        const std::size_t ask = std::min(block, limit - done);
        out.resize(done + ask);
        const ssize_t n = pread_retrying(*fd, out.data() + done, ask, start + done);
        if (n < 0) return os_error(errno);
        if (n == 0) break;
        const auto got = static_cast<std::size_t>(n);
        // Only the new bytes are searched. With full reads, a line feed at index 5000 from start
        // is missed by the first block of 4096 and found in the second, so 5001 bytes are
        // returned, line feed included.
        if (const void* nl = std::memchr(out.data() + done, '\n', got)) {
            done = static_cast<std::size_t>(static_cast<const char*>(nl) - out.data()) + 1;
            out.resize(done);
            return out;
        }
        done += got;
        block = std::min(block * 2, kMaxEntryBytes);
    }
    // No line feed before the end of the file or the limit: what was read is returned without an
    // error.
    out.resize(done);
    return out;
}

}  // namespace trawlex::entries
