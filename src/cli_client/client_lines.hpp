#pragma once
// Reading the app's answer one line at a time, lines of any length whole.

#include "base/result.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace trawlex::cli_client {

class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}

    // The next line without its line feed (the last one may lack it), valid until the next
    // call; nullopt at the end of the stream. A line that is not UTF-8 fails with "stream did not
    // contain valid UTF-8".
    base::Result<std::optional<std::string_view>> next_line();

    // Whether next_line() can answer without reading (a whole line is buffered, or the end).
    bool has_line_at_hand() const;

private:
    int fd_;  // not owned
    std::string buffer_;
    std::size_t start_ = 0;  // where the unread bytes of buffer_ begin
    bool at_end_ = false;
    bool last_line_ = false;  // the unterminated last line has been handed out
    static constexpr std::size_t kChunk = 256 * 1024;
};

}  // namespace trawlex::cli_client
