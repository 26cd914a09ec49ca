#pragma once
// Reads a file forward line by line through one large buffer, without an allocation per line.
// Lines longer than the buffer are gathered in a side buffer, up to a cap.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace trawlex::search::engine {

inline constexpr std::size_t kReadBufferSize = std::size_t{1} << 20;
// How much of one line is kept for matching: a file without line ends (binary data, a huge
// minified document) must not be gathered whole.
inline constexpr std::size_t kMaxLineKept = std::size_t{16} << 20;

class LineReader {
public:
    struct Line {
        std::string_view text;    // the line with its "\n", or its first max_line bytes
        std::uint64_t length = 0;  // bytes the whole line takes in the file; 0 at the end
    };

    // Reads from the descriptor's current position; does not own it.
    explicit LineReader(int fd, std::size_t buffer_size = kReadBufferSize, std::size_t max_line = kMaxLineKept);

    // The next line (the last line of a file may lack its "\n"); the text stays valid until
    // the next call. A read error ends the file; an interrupted read is retried.
    Line read_line();

    // Passes over the next line without keeping it; its length, 0 at the end of the file.
    std::uint64_t skip_line();

private:
    void fill();
    void keep(std::string_view part);  // appends to long_line_ what fits under the cap
    void release_long_line();

    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_;
    std::size_t max_line_;
    std::size_t begin_ = 0;  // first unread byte
    std::size_t end_ = 0;    // one past the last buffered byte
    bool at_end_ = false;
    int fd_;
    std::string long_line_;  // freed at the next call: long lines are rare and may be large
};

}  // namespace trawlex::search::engine
