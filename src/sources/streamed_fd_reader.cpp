/*
 * Splits the bytes of a descriptor into lines, waiting in poll() beside an interrupt so that a
 * blocked wait can be called off. Unread bytes lie between begin_ and end_, and those before
 * scanned_ are known to hold no newline; read_line searches the rest and calls fill when it finds
 * none.
 */
#include "sources/streamed_fd_reader.hpp"

#include "base/os_error.hpp"
#include "base/utf8.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace trawlex::sources {

// At least 16 bytes, since doubling a zero-sized buffer would never grow it.
FdLineReader::FdLineReader(base::UniqueFd fd, std::shared_ptr<InputInterrupt> interrupt, std::size_t buffer_size)
    : fd_(std::move(fd)), interrupt_(std::move(interrupt)), buffer_(std::max<std::size_t>(buffer_size, 16)) {}

std::string FdLineReader::take(std::size_t length, std::size_t consumed) {
    std::string_view bytes(buffer_.data() + begin_, length);
    begin_ += consumed;
    scanned_ = begin_;
    if (base::is_valid_utf8(bytes)) return std::string(bytes);
    return base::decode_lossy_utf8(bytes);
}

base::Result<bool> FdLineReader::fill() {
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        scanned_ -= begin_;
        end_ -= begin_;
        begin_ = 0;
    }
    // read_line calls this with fewer than kMaxLine bytes pending, so room remains for the read; a
    // zero-length read would look like the end of input.
    if (end_ == buffer_.size()) buffer_.resize(std::min(buffer_.size() * 2, kMaxLine));
    for (;;) {
        auto readable = wait_readable(fd_.get(), *interrupt_);
        if (!readable) return readable.take_error();
        if (!readable.value()) return false;
        const ssize_t n = ::read(fd_.get(), buffer_.data() + end_, buffer_.size() - end_);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return base::make_error(base::os_error_text(errno));
        }
        // Still returns true, so read_line loops once more and hands out an unterminated last
        // line.
        if (n == 0) at_end_ = true;
        end_ += static_cast<std::size_t>(n);
        return true;
    }
}

base::Result<std::optional<std::string>> FdLineReader::read_line() {
    for (;;) {
        // Checked first, so a raised interrupt ends the input even with whole lines still
        // buffered.
        if (interrupt_->raised()) return std::optional<std::string>();
        const char* from = buffer_.data() + scanned_;
        const auto* newline = static_cast<const char*>(std::memchr(from, '\n', end_ - scanned_));
        if (newline != nullptr) {
            // For "ab\r\ncd" length is 3 and consumed is 4; dropping the carriage return leaves
            // "ab", and begin_ moves on to "cd".
            std::size_t length = static_cast<std::size_t>(newline - (buffer_.data() + begin_));
            const std::size_t consumed = length + 1;
            if (length > 0 && buffer_[begin_ + length - 1] == '\r') --length;
            return std::optional<std::string>(take(length, consumed));
        }
        scanned_ = end_;
        if (at_end_) {
            if (begin_ == end_) return std::optional<std::string>();
            return std::optional<std::string>(take(end_ - begin_, end_ - begin_));
        }
        if (end_ - begin_ >= kMaxLine) return std::optional<std::string>(take(kMaxLine, kMaxLine));
        auto filled = fill();
        if (!filled) return filled.take_error();
        if (!filled.value()) return std::optional<std::string>();
    }
}

}  // namespace trawlex::sources
