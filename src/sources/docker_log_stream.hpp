#pragma once
// Turns the body of a followed container log into lines. Containers without a terminal send a
// multiplexed stream (frames of an 8-byte header: stream type, three zero bytes, big-endian
// length); containers with one send their bytes raw. Each stream keeps its unfinished line
// across frames and reads, so a line the engine splits stays one line.

#include "base/result.hpp"
#include "sources/streamed_line_limit.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace trawlex::sources::docker {

enum class LogFraming { Multiplexed, Raw };

// The framing a logs response announces by its Content-Type; none for any other type.
std::optional<LogFraming> framing_from_content_type(std::string_view content_type);

// Receives each line: raw bytes without its "\n" and a "\r" right before it; never empty.
using LineSink = std::function<void(std::string_view line)>;

class LogStreamDecoder {
public:
    explicit LogStreamDecoder(LogFraming framing, std::size_t max_line = kMaxStreamedLine)
        : framing_(framing), max_line_(max_line == 0 ? 1 : max_line) {}

    // Hands every line completed by `bytes` to `sink`. A frame of an unknown stream type is an
    // error; the decoder is unusable after it.
    base::Result<void> feed(std::string_view bytes, const LineSink& sink);

    // Hands over the lines still unfinished at the end of the stream (stdout before stderr).
    void finish(const LineSink& sink);

private:
    void take(std::size_t stream, std::string_view bytes, const LineSink& sink);
    // Hands on the whole pieces of max_line_ bytes at the front of `line`; answers the rest.
    std::string_view hand_on_pieces(std::string_view line, const LineSink& sink) const;

    LogFraming framing_;
    std::size_t max_line_;
    std::string header_;               // a frame header received in part
    std::uint32_t frame_left_ = 0;     // payload bytes still due in the current frame
    std::size_t frame_stream_ = 0;
    // Unfinished lines by stream type: stdin, stdout, stderr, system error. A raw stream uses stdout.
    std::array<std::string, 4> partial_;
};

}  // namespace trawlex::sources::docker
