#pragma once
// Splits an open file into lines through one 1 MiB buffer without keeping its text: a line is
// handed out as a view into the buffer, and copied only when it spans two reads.

#include "base/result.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trawlex::sources::file {

inline constexpr std::size_t kReadBufferBytes = 1 << 20;

class FileLineReader {
public:
    // Reads from `fd`'s current position; the descriptor stays the caller's.
    explicit FileLineReader(int fd);

    // The next line with its line feed, or the rest of the file at its end; nullopt once the
    // file is read to its end. The view lives until the next call.
    base::Result<std::optional<std::string_view>> next_line();

    // The bytes of the lines handed out so far.
    std::uint64_t consumed() const { return consumed_; }

private:
    // False at the end of the file.
    base::Result<bool> fill();

    int fd_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    // The start of a line that the buffer's end cut off.
    std::string carry_;
    bool carry_handed_out_ = false;
    std::uint64_t consumed_ = 0;
};

}  // namespace trawlex::sources::file
