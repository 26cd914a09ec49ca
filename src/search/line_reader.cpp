#include "search/line_reader.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace trawlex::search::engine {

LineReader::LineReader(int fd, std::size_t buffer_size)
    : buffer_(new char[buffer_size]), capacity_(buffer_size), fd_(fd) {}

void LineReader::fill() {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_.get() + end_, capacity_ - end_);
        if (n > 0) {
            end_ += static_cast<std::size_t>(n);
            return;
        }
        if (n < 0 && errno == EINTR) continue;
        at_end_ = true;
        return;
    }
}

std::string_view LineReader::read_line() {
    char* data = buffer_.get();
    bool gathered = false;  // the line's start has moved to long_line_
    std::size_t scan = begin_;
    for (;;) {
        const void* nl = std::memchr(data + scan, '\n', end_ - scan);
        if (nl != nullptr || at_end_) {
            const std::size_t stop = nl != nullptr ? static_cast<const char*>(nl) - data + 1 : end_;
            const std::string_view part(data + begin_, stop - begin_);
            begin_ = stop;
            if (!gathered) return part;
            long_line_.append(part);
            return long_line_;
        }
        // No line end buffered: make room, then read more.
        if (begin_ == 0 && end_ == capacity_) {
            if (!gathered) long_line_.clear();
            long_line_.append(data, end_);
            gathered = true;
            end_ = 0;
        } else if (begin_ > 0) {
            std::memmove(data, data + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        scan = end_;
        fill();
    }
}

std::uint64_t LineReader::skip_line() {
    std::uint64_t skipped = 0;
    for (;;) {
        if (const void* nl = std::memchr(buffer_.get() + begin_, '\n', end_ - begin_)) {
            const std::size_t stop = static_cast<const char*>(nl) - buffer_.get() + 1;
            skipped += stop - begin_;
            begin_ = stop;
            return skipped;
        }
        skipped += end_ - begin_;
        begin_ = end_ = 0;
        if (at_end_) return skipped;
        fill();
    }
}

}  // namespace trawlex::search::engine
