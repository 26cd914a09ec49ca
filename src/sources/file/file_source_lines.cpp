/*
 * Lines are cut out of a read buffer by next_line, which calls fill only once every buffered byte
 * is used up. A line that lies whole in the buffer comes back as a view into it; one cut off by
 * the buffer's end is gathered in carry_ and leaves through hand_out_carry. Both ways add to
 * consumed_, from which the tail works out its next offset. next_line_start stands apart: it keeps
 * no state and looks for a line start between two offsets.
 */
#include "sources/file/file_source_lines.hpp"

#include "base/os_error.hpp"
#include "sources/streamed_line_limit.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace trawlex::sources::file {

namespace {

constexpr std::size_t kMaxLine = kMaxStreamedLine;

}  // namespace

FileLineReader::FileLineReader(int fd, LastLine last) : fd_(fd), last_(last), buffer_(kReadBufferBytes) {}

// The buffer has at least one byte: a read of zero bytes returns 0, which fill would report as the
// end of the file.
FileLineReader::FileLineReader(int fd, std::uint64_t position, std::size_t buffer_bytes)
    : fd_(fd), last_(LastLine::take), position_(position), buffer_(std::max<std::size_t>(buffer_bytes, 1)) {}

FileLineReader::FileLineReader(int fd, std::uint64_t position, std::size_t buffer_bytes, std::vector<char> buffer)
    : fd_(fd), last_(LastLine::take), position_(position), buffer_(std::move(buffer)) {
    // A longer buffer is cut down as well, since its size is what fill asks for in one read.
    buffer_.resize(std::max<std::size_t>(buffer_bytes, 1));
}

base::Result<bool> FileLineReader::fill() {
    for (;;) {
        const ssize_t n = position_ ? ::pread(fd_, buffer_.data(), buffer_.size(), static_cast<off_t>(*position_))
                                    : ::read(fd_, buffer_.data(), buffer_.size());
        if (n < 0 && errno == EINTR) continue;
        // Position, buffer bounds and carry_ are untouched on failure, so a later call would try
        // the same read again.
        if (n < 0) return base::make_error(base::os_error_text(errno));
        if (position_) *position_ += static_cast<std::uint64_t>(n);
        pos_ = 0;
        end_ = static_cast<std::size_t>(n);
        return n > 0;
    }
}

std::string_view FileLineReader::hand_out_carry() {
    // The view points into carry_, so clearing has to wait; this flag makes the following
    // next_line do it.
    carry_handed_out_ = true;
    consumed_ += carry_.size();
    return carry_;
}

base::Result<std::optional<std::string_view>> FileLineReader::next_line() {
    if (carry_handed_out_) {
        carry_handed_out_ = false;
        carry_.clear();
        // One huge line must not pin its memory for the rest of the read; its next piece may.
        if (!in_long_line_ && carry_.capacity() > kReadBufferBytes) carry_.shrink_to_fit();
    }
    for (;;) {
        if (pos_ == end_) {
            auto more = fill();
            if (!more) return more.take_error();
            if (!more.value()) {
                if (carry_.empty()) return std::optional<std::string_view>();
                // These bytes are not added to consumed_, so an offset advanced by it stays at the
                // start of the unfinished line, and the next read sees that line whole.
                if (last_ == LastLine::leave) {
                    left_unterminated_ = true;
                    unterminated_ = std::move(carry_);
                    carry_.clear();
                    return std::optional<std::string_view>();
                }
                return std::optional<std::string_view>(hand_out_carry());
            }
        }
        const char* start = buffer_.data() + pos_;
        // A line may not grow past the limit: what is beyond it is the next piece's.
        const std::size_t available = std::min(end_ - pos_, kMaxLine - carry_.size());
        const auto* newline = static_cast<const char*>(std::memchr(start, '\n', available));
        if (newline == nullptr) {
            // Room for twice the first part spares most lines a second allocation: 300 KiB cut off
            // by the buffer's end reserves 600 KiB, or the limit if that is lower.
            if (carry_.empty()) carry_.reserve(std::min(available * 2, kMaxLine));
            carry_.append(start, available);
            pos_ += available;
            if (carry_.size() < kMaxLine) continue;
            // Set before the next call, which then keeps carry_'s memory for the following piece.
            // If the line feed comes right after a full piece, the last piece is that line feed
            // alone.
            in_long_line_ = true;
            return std::optional<std::string_view>(hand_out_carry());
        }
        const std::size_t length = static_cast<std::size_t>(newline - start) + 1;
        pos_ += length;
        std::string_view line(start, length);
        in_long_line_ = false;
        if (!carry_.empty()) {
            carry_.append(line);
            return std::optional<std::string_view>(hand_out_carry());
        }
        consumed_ += line.size();
        return std::optional<std::string_view>(line);
    }
}

base::Result<std::optional<std::uint64_t>> next_line_start(int fd, std::uint64_t from, std::uint64_t before) {
    if (from >= before) return std::optional<std::uint64_t>();
    if (from == 0) return std::optional<std::uint64_t>(0);
    // Line s begins there when byte s - 1 is a line feed.
    constexpr std::uint64_t kBlock = 64 << 10;
    std::vector<char> block(static_cast<std::size_t>(std::min(kBlock, before - from)));
    // The search covers bytes from - 1 to before - 2. With from 10 and before 20 it looks at bytes
    // 9 to 18: a line feed at 9 gives 10, one at 18 gives 19, while one at 19 would give 20, which
    // is out of range.
    for (std::uint64_t at = from - 1; at < before - 1;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), before - 1 - at));
        const ssize_t n = ::pread(fd, block.data(), want, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return base::make_error(base::os_error_text(errno));
        if (n == 0) break;
        const auto* newline = static_cast<const char*>(std::memchr(block.data(), '\n', static_cast<std::size_t>(n)));
        if (newline != nullptr) return std::optional<std::uint64_t>(at + static_cast<std::uint64_t>(newline - block.data()) + 1);
        at += static_cast<std::uint64_t>(n);
    }
    return std::optional<std::uint64_t>();
}

}  // namespace trawlex::sources::file
