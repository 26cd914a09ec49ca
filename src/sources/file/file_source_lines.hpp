#pragma once
// Splits an open file into lines through one 1 MiB buffer without keeping its text: a line is
// handed out as a view into the buffer, and copied only when it spans two reads. A line longer
// than the streamed sources' limit is handed out in pieces of that size, so that one huge line
// costs no more memory than that.

#include "base/result.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trawlex::sources::file {

inline constexpr std::size_t kReadBufferBytes = 1 << 20;

// What becomes of bytes after the file's last line feed.
enum class LastLine {
    take,   // they are a line
    leave,  // a writer may still be writing them: they stay unread
};

class FileLineReader {
public:
    // Reads from `fd`'s current position; the descriptor stays the caller's.
    explicit FileLineReader(int fd, LastLine last = LastLine::take);
    // Reads from `position` on without moving the descriptor's own position, so that several
    // readers may share it; `buffer_bytes` is what one read asks for.
    FileLineReader(int fd, std::uint64_t position, std::size_t buffer_bytes = kReadBufferBytes);
    // The same, reading into `buffer` (grown to `buffer_bytes` if it is shorter), which
    // take_buffer hands back.
    FileLineReader(int fd, std::uint64_t position, std::size_t buffer_bytes, std::vector<char> buffer);

    // The next line with its line feed, or the next piece of a longer line, or the rest of the
    // file at its end (as `LastLine` says); nullopt once the file is read to its end. The view
    // lives until the next call.
    base::Result<std::optional<std::string_view>> next_line();

    // The bytes of the lines handed out so far.
    std::uint64_t consumed() const { return consumed_; }
    // Whether the end of the file left bytes of an unterminated line unread.
    bool left_unterminated() const { return left_unterminated_; }
    // Those bytes, handed over once.
    std::string take_unterminated() { return std::move(unterminated_); }
    // Whether the next line handed out begins a line of the file, not a later piece of a long one.
    bool at_line_start() const { return !in_long_line_; }
    // The read buffer, for another reader; this one reads no more.
    std::vector<char> take_buffer() { return std::move(buffer_); }

private:
    // False at the end of the file.
    base::Result<bool> fill();
    std::string_view hand_out_carry();

    int fd_;
    LastLine last_;
    // Where the next positional read starts; none when reading at the descriptor's position.
    std::optional<std::uint64_t> position_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    // The start of a line that the buffer's end cut off.
    std::string carry_;
    bool carry_handed_out_ = false;
    // The last piece handed out was cut from a line that goes on.
    bool in_long_line_ = false;
    bool left_unterminated_ = false;
    std::string unterminated_;
    std::uint64_t consumed_ = 0;
};

// The first offset in [from, before) at which a line of the file begins (0, or just after a line
// feed), or none when there is none there or the file ends first. Reads with pread.
base::Result<std::optional<std::uint64_t>> next_line_start(int fd, std::uint64_t from, std::uint64_t before);

}  // namespace trawlex::sources::file
