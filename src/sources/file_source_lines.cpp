/*
 * Cuts the bytes of a descriptor into lines at each line feed. next_line calls fill only when the
 * buffer is used up, and collects in carry_ a line that the buffer's end cut off.
 */
#include "sources/file_source_lines.hpp"

#include "base/os_error.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace trawlex::sources::file {

FileLineReader::FileLineReader(int fd) : fd_(fd), buffer_(kReadBufferBytes) {}

base::Result<bool> FileLineReader::fill() {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return base::make_error(base::os_error_text(errno));
        pos_ = 0;
        end_ = static_cast<std::size_t>(n);
        return n > 0;
    }
}

base::Result<std::optional<std::string_view>> FileLineReader::next_line() {
    // Cleared only now, because the view returned by the last call pointed into carry_.
    if (carry_handed_out_) {
        carry_handed_out_ = false;
        carry_.clear();
        // One huge line must not pin its memory for the rest of the read.
        if (carry_.capacity() > kReadBufferBytes) carry_.shrink_to_fit();
    }
    for (;;) {
        if (pos_ == end_) {
            auto more = fill();
            if (!more) return more.take_error();
            if (!more.value()) {
                // A last line without a line feed is handed out once; the next call clears it,
                // reads again and returns nullopt if the file has not grown.
                if (carry_.empty()) return std::optional<std::string_view>();
                carry_handed_out_ = true;
                consumed_ += carry_.size();
                return std::optional<std::string_view>(carry_);
            }
        }
        const char* start = buffer_.data() + pos_;
        const std::size_t available = end_ - pos_;
        const auto* newline = static_cast<const char*>(std::memchr(start, '\n', available));
        if (newline == nullptr) {
            carry_.append(start, available);
            pos_ = end_;
            continue;
        }
        const std::size_t length = static_cast<std::size_t>(newline - start) + 1;
        pos_ += length;
        std::string_view line(start, length);
        // With "ab" carried over and "c\n" at the start of the new buffer, the line is "abc\n" and
        // consumed_ grows by 4.
        if (!carry_.empty()) {
            carry_.append(line);
            carry_handed_out_ = true;
            line = carry_;
        }
        consumed_ += line.size();
        return std::optional<std::string_view>(line);
    }
}

}  // namespace trawlex::sources::file
