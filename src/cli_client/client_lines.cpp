#include "cli_client/client_lines.hpp"

#include "base/os_error.hpp"
#include "base/utf8.hpp"

#include <unistd.h>

#include <cerrno>

namespace trawlex::cli_client {

base::Result<std::optional<std::string>> LineReader::next_line() {
    std::size_t scanned = start_;
    for (;;) {
        if (const auto newline = buffer_.find('\n', scanned); newline != std::string::npos) {
            std::string line = buffer_.substr(start_, newline - start_);
            start_ = newline + 1;
            if (!base::is_valid_utf8(line)) return base::make_error("stream did not contain valid UTF-8");
            return std::optional<std::string>(std::move(line));
        }
        // Consumed bytes go before the next read, so the buffer holds at most one partial line
        // beside a chunk.
        buffer_.erase(0, start_);
        start_ = 0;
        scanned = buffer_.size();
        if (at_end_) {
            if (buffer_.empty()) return std::optional<std::string>();
            std::string line = std::move(buffer_);
            buffer_.clear();
            if (!base::is_valid_utf8(line)) return base::make_error("stream did not contain valid UTF-8");
            return std::optional<std::string>(std::move(line));
        }
        char chunk[65536];
        const ssize_t n = ::read(fd_, chunk, sizeof(chunk));
        if (n < 0) {
            if (errno == EINTR) continue;
            return base::make_error(base::os_error_text(errno));
        }
        if (n == 0) at_end_ = true;
        else buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

bool LineReader::has_line_at_hand() const {
    return at_end_ || buffer_.find('\n', start_) != std::string::npos;
}

}  // namespace trawlex::cli_client
