#pragma once
// Reads a file forward line by line through one large buffer, without an allocation per line.
// Lines longer than the buffer are gathered in a side buffer.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace trawlex::search::engine {

inline constexpr std::size_t kReadBufferSize = std::size_t{1} << 20;

class LineReader {
public:
    // Reads from the descriptor's current position; does not own it.
    explicit LineReader(int fd, std::size_t buffer_size = kReadBufferSize);

    // The next line with its "\n" (the last line of a file may lack it), valid until the next
    // call; empty at the end of the file. A read error ends the file; an interrupted read is
    // retried.
    std::string_view read_line();

    // Passes over the next line without keeping it; its length, 0 at the end of the file.
    std::uint64_t skip_line();

private:
    void fill();

    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_;
    std::size_t begin_ = 0;  // first unread byte
    std::size_t end_ = 0;    // one past the last buffered byte
    bool at_end_ = false;
    int fd_;
    std::string long_line_;
};

}  // namespace trawlex::search::engine
