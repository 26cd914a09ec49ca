/*
 * Serves lines out of one fixed buffer whose unread bytes lie between begin_ and end_. read_line()
 * and skip_line() look for a newline there and call fill() when none is found; both advance
 * begin_, so they can be mixed on one reader. A returned text points into the buffer or
 * long_line_, so either call invalidates it.
 */
#include "search/line_reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace trawlex::search::engine {

LineReader::LineReader(int fd, std::size_t buffer_size, std::size_t max_line)
    : buffer_(new char[buffer_size]), capacity_(buffer_size), max_line_(max_line), fd_(fd) {}

void LineReader::fill() {
    for (;;) {
        // Callers must leave room after end_: a full buffer would ask for 0 bytes, and the 0
        // returned would be taken for the end of the file.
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

void LineReader::keep(std::string_view part) {
    const std::size_t room = max_line_ - std::min(max_line_, long_line_.size());
    long_line_.append(part.substr(0, room));
}

void LineReader::release_long_line() {
    // The swap gives the memory back, which clear() would not.
    if (!long_line_.empty()) std::string().swap(long_line_);
}

LineReader::Line LineReader::read_line() {
    release_long_line();
    char* data = buffer_.get();
    bool gathered = false;      // the line's start has moved to long_line_
    std::uint64_t earlier = 0;  // bytes of the line already taken out of the buffer
    std::size_t scan = begin_;
    for (;;) {
        const void* nl = std::memchr(data + scan, '\n', end_ - scan);
        if (nl != nullptr || at_end_) {
            const std::size_t stop = nl != nullptr ? static_cast<const char*>(nl) - data + 1 : end_;
            const std::string_view part(data + begin_, stop - begin_);
            begin_ = stop;
            const std::uint64_t length = earlier + part.size();
            if (!gathered) return Line{part.substr(0, max_line_), length};
            keep(part);
            return Line{long_line_, length};
        }
        // No line end buffered: make room, then read more.
        if (begin_ == 0 && end_ == capacity_) {
            // With a buffer of 4 and a cap of 6, abcdefghij and its newline, read in full blocks,
            // keep abcd, then ef; the line comes back as abcdef with length 11.
            keep(std::string_view(data, end_));
            earlier += end_;
            gathered = true;
            end_ = 0;
        } else if (begin_ > 0) {
            std::memmove(data, data + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        // The bytes before end_ are known to hold no newline, so only new ones are searched.
        scan = end_;
        fill();
    }
}

std::uint64_t LineReader::skip_line() {
    release_long_line();
    std::uint64_t skipped = 0;
    for (;;) {
        if (const void* nl = std::memchr(buffer_.get() + begin_, '\n', end_ - begin_)) {
            const std::size_t stop = static_cast<const char*>(nl) - buffer_.get() + 1;
            skipped += stop - begin_;
            begin_ = stop;
            return skipped;
        }
        skipped += end_ - begin_;
        // Dropping the searched bytes gives fill() the whole capacity again.
        begin_ = end_ = 0;
        if (at_end_) return skipped;
        fill();
    }
}

}  // namespace trawlex::search::engine
