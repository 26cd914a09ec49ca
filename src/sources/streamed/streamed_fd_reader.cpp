/*
 * Turns the bytes of a descriptor into text lines through one growing buffer. Unread bytes lie
 * between begin_ and end_, and those before scanned_ are known to hold no newline. Both read
 * methods loop alike: take a line from the buffer, else stop at the end of input, else let fill
 * wait and read more.
 */
#include "sources/streamed/streamed_fd_reader.hpp"

#include "base/os_error.hpp"
#include "base/utf8.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace trawlex::sources {

FdLineReader::FdLineReader(base::UniqueFd fd, std::shared_ptr<InputInterrupt> interrupt, std::size_t buffer_size)
    : fd_(std::move(fd)), interrupt_(std::move(interrupt)), buffer_(std::max<std::size_t>(buffer_size, 16)) {}

void FdLineReader::take(std::size_t length, std::size_t consumed, std::string& out) {
    std::string_view bytes(buffer_.data() + begin_, length);
    begin_ += consumed;
    scanned_ = begin_;
    if (base::is_valid_utf8(bytes)) {
        out.append(bytes);
    } else {
        base::append_lossy_utf8(out, bytes);
    }
}

bool FdLineReader::take_buffered(std::string& out) {
    const char* from = buffer_.data() + scanned_;
    const auto* newline = static_cast<const char*>(std::memchr(from, '\n', end_ - scanned_));
    if (newline != nullptr) {
        // For "ab\r\n" length is 3, then 2 without the "\r", while consumed stays 4. An empty line
        // skips the "\r" test, which would look before begin_.
        std::size_t length = static_cast<std::size_t>(newline - (buffer_.data() + begin_));
        const std::size_t consumed = length + 1;
        if (length > 0 && buffer_[begin_ + length - 1] == '\r') --length;
        take(length, consumed, out);
        return true;
    }
    scanned_ = end_;
    if (at_end_) {
        if (begin_ == end_) return false;
        take(end_ - begin_, end_ - begin_, out);
        return true;
    }
    // A run of kMaxLine bytes without a newline goes out as a line of its own, which bounds the
    // buffer; the rest follows as further lines.
    if (end_ - begin_ >= kMaxLine) {
        take(kMaxLine, kMaxLine, out);
        return true;
    }
    return false;
}

base::Result<bool> FdLineReader::fill() {
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        scanned_ -= begin_;
        end_ -= begin_;
        begin_ = 0;
    }
    // Callers run take_buffered first, which removes a run of kMaxLine bytes, so a full buffer can
    // still grow here. With no room left, read would return 0 and pass for the end of input.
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
        // The result is still true, so the caller goes round again and take_buffered can hand out
        // a last line without a newline.
        if (n == 0) at_end_ = true;
        end_ += static_cast<std::size_t>(n);
        return true;
    }
}

base::Result<std::optional<std::string>> FdLineReader::read_line() {
    for (;;) {
        if (interrupt_->raised()) return std::optional<std::string>();
        std::string line;
        if (take_buffered(line)) return std::optional<std::string>(std::move(line));
        if (at_end_) return std::optional<std::string>();
        auto filled = fill();
        if (!filled) return filled.take_error();
        if (!filled.value()) return std::optional<std::string>();
    }
}

base::Result<bool> FdLineReader::read_lines(ingest::LineBatch& batch) {
    for (;;) {
        if (interrupt_->raised()) return false;
        if (take_buffered(batch.buffer())) break;
        if (at_end_) return false;
        auto filled = fill();
        if (!filled) return filled.take_error();
        if (!filled.value()) return false;
    }
    batch.end_line();
    // take_buffered comes last because it consumes a line. The limits are tested before it, so the
    // last line may carry the batch past kBatchBytes.
    while (batch.size() < kBatchLines && batch.byte_size() < kBatchBytes && take_buffered(batch.buffer())) {
        batch.end_line();
    }
    return true;
}

}  // namespace trawlex::sources
