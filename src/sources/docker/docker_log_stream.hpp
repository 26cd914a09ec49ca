#pragma once
// Turns the body of a followed container log (asked for with time stamps) into lines of the text
// the container wrote, each with the engine's time. Containers without a terminal send a
// multiplexed stream (frames of an 8-byte header: stream type, three zero bytes, big-endian
// length); containers with one send their bytes raw. Each stream keeps its unfinished line
// across frames and reads, so a line the engine splits stays one line.
//
// The engine stores a line longer than 16 KiB as pieces of 16 KiB and puts its time stamp before
// every piece: in a multiplexed stream each piece is a frame of its own, in a raw one the next
// stamp follows each 16 KiB of a line's text. Those stamps are taken out before the pieces are
// joined, so a line holds exactly what the container wrote.

#include "base/result.hpp"
#include "sources/docker/docker_log_line.hpp"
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

// How much of a line's text the engine keeps in one piece.
inline constexpr std::size_t kEnginePiece = 16 * 1024;

// Receives each line: its text as raw bytes without its "\n" and a "\r" right before it, never
// empty, with the time stamp of its first piece.
using LineSink = std::function<void(const DockerLogLine& line)>;

class LogStreamDecoder {
public:
    // A line longer than `max_line` is handed on in pieces of that many bytes (the last one is
    // the rest), each with the line's time stamp.
    explicit LogStreamDecoder(LogFraming framing, std::size_t max_line = kMaxStreamedLine)
        : framing_(framing), max_line_(max_line == 0 ? 1 : max_line) {}

    // Hands every line completed by `bytes` to `sink`. A frame of an unknown stream type is an
    // error; the decoder is unusable after it.
    base::Result<void> feed(std::string_view bytes, const LineSink& sink);

    // Hands over the lines still unfinished at the end of the stream (stdout before stderr).
    void finish(const LineSink& sink);

private:
    // The line being read on one stream.
    struct Line {
        // Before the first space: the first word, the line's time stamp, is still being read.
        bool in_first_word = true;
        std::string pending;  // the first word so far; after it, text not handed on yet
        std::optional<std::int64_t> timestamp_ms;
        // A later piece may begin here; `stamp` collects what may be its time stamp.
        bool at_piece_start = false;
        std::string stamp;
        std::size_t piece_text = 0;  // text bytes of the current piece (raw streams count them)
    };

    void take(Line& line, std::string_view bytes, const LineSink& sink);
    void take_segment(Line& line, std::string_view segment, const LineSink& sink);
    void add_text(Line& line, std::string_view text, const LineSink& sink);
    void end_piece_stamp(Line& line, const LineSink& sink);
    void end_line(Line& line, const LineSink& sink);

    LogFraming framing_;
    std::size_t max_line_;
    std::string header_;               // a frame header received in part
    std::uint32_t frame_left_ = 0;     // payload bytes still due in the current frame
    std::size_t frame_stream_ = 0;
    // Unfinished lines by stream type: stdin, stdout, stderr, system error. A raw stream uses stdout.
    std::array<Line, 4> lines_;
};

}  // namespace trawlex::sources::docker
