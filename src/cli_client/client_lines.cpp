#include "cli_client/client_lines.hpp"

#include "base/os_error.hpp"
#include "base/utf8.hpp"

#include <unistd.h>

#include <cerrno>

namespace trawlex::cli_client {

base::Result<std::optional<std::string_view>> LineReader::next_line() {
    if (last_line_) {
        buffer_.clear();
        return std::optional<std::string_view>();
    }
    std::size_t scanned = start_;
    for (;;) {
        if (const auto newline = buffer_.find('\n', scanned); newline != std::string::npos) {
            const std::string_view line(buffer_.data() + start_, newline - start_);
            start_ = newline + 1;
            if (!base::is_valid_utf8(line)) return base::make_error("stream did not contain valid UTF-8");
            return std::optional<std::string_view>(line);
        }
        // Consumed bytes go before the next read, so the buffer holds at most one partial line
        // beside a chunk.
        buffer_.erase(0, start_);
        start_ = 0;
        scanned = buffer_.size();
        if (at_end_) {
            if (buffer_.empty()) return std::optional<std::string_view>();
            // The unterminated last line stays in the buffer until the next call.
            last_line_ = true;
            if (!base::is_valid_utf8(buffer_)) return base::make_error("stream did not contain valid UTF-8");
            return std::optional<std::string_view>(buffer_);
        }
        // Read straight into the buffer's free tail.
        const std::size_t held = buffer_.size();
        buffer_.resize(held + kChunk);
        const ssize_t n = ::read(fd_, buffer_.data() + held, kChunk);
        const int error = errno;
        buffer_.resize(held + static_cast<std::size_t>(n > 0 ? n : 0));
        if (n < 0) {
            if (error == EINTR) continue;
            return base::make_error(base::os_error_text(error));
        }
        if (n == 0) at_end_ = true;
    }
}

bool LineReader::has_line_at_hand() const {
    return at_end_ || last_line_ || buffer_.find('\n', start_) != std::string::npos;
}

}  // namespace trawlex::cli_client
