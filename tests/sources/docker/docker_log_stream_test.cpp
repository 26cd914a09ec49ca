/*
 * Drives the log stream decoder with bodies cut into reads at many places and checks the lines it
 * hands to a sink. Bytes go in through feed, which may emit lines at once, and finish then hands
 * on what is left unfinished, so it has to come last. The fake engine's static helpers build the
 * frames and stamped pieces; no engine is started. The later tests add time stamps, which must
 * vanish where a long line was written in pieces, while the line keeps its first time.
 */
#include "sources/docker/docker_log_stream.hpp"

#include "docker_fake_engine.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trawlex::sources::docker {
namespace {

using testing::FakeDockerEngine;

// Gives the texts in the order the sink got them. Each is copied into a string, so the result does
// not depend on how long the decoder keeps its buffers.
std::vector<std::string> decode(LogFraming framing, const std::vector<std::string_view>& reads) {
    std::vector<std::string> lines;
    const LineSink sink = [&](const DockerLogLine& line) { lines.emplace_back(line.text); };
    LogStreamDecoder decoder(framing);
    for (std::string_view read : reads) EXPECT_TRUE(decoder.feed(read, sink).ok());
    decoder.finish(sink);
    return lines;
}

// Interleaved stdout and stderr with lines across frames, CRLF, empty lines and an empty frame.
const std::string kMultiplexed = FakeDockerEngine::frame(1, "a\nb") + FakeDockerEngine::frame(2, "x\r") +
                                 FakeDockerEngine::frame(1, "") + FakeDockerEngine::frame(2, "\n\r\n\n") +
                                 FakeDockerEngine::frame(1, "c\r\n") + FakeDockerEngine::frame(1, "tail");
// Stream 1 carries `a\nb`, nothing, `c\r\n` and `tail`; stream 2 carries `x\r` and then
// `\n\r\n\n`. So `b` waits for `c` across the stderr frames, the CR and LF of `x` meet across two
// frames, and the two empty lines are dropped. `tail` has no line end and comes from finish.
const std::vector<std::string> kMultiplexedLines = {"a", "x", "bc", "tail"};

TEST(DockerLogStream, MultiplexedLinesSurviveEverySplitOfTheReads) {
    EXPECT_EQ(decode(LogFraming::Multiplexed, {kMultiplexed}), kMultiplexedLines);
    // The bounds are inclusive, so the first and last rounds also feed an empty read, which must
    // change nothing.
    for (std::size_t cut = 0; cut <= kMultiplexed.size(); ++cut) {
        const std::string_view all(kMultiplexed);
        EXPECT_EQ(decode(LogFraming::Multiplexed, {all.substr(0, cut), all.substr(cut)}), kMultiplexedLines)
            << "cut at " << cut;
    }
    // With single-byte reads no header arrives whole, so its state has to survive from one feed to
    // the next.
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < kMultiplexed.size(); ++i) bytes.push_back(std::string_view(kMultiplexed).substr(i, 1));
    EXPECT_EQ(decode(LogFraming::Multiplexed, bytes), kMultiplexedLines);
}

TEST(DockerLogStream, FrameLengthIsBigEndian) {
    // With its line feed the payload is 70001 bytes, or 00 01 11 71 in the header. Three of the
    // length bytes are non-zero, so a wrong byte order cannot give the right length.
    const std::string long_line(70000, 'z');
    EXPECT_EQ(decode(LogFraming::Multiplexed, {FakeDockerEngine::frame(1, long_line + "\n")}),
              std::vector<std::string>{long_line});
}

TEST(DockerLogStream, StreamsKeepTheirOwnUnfinishedLines) {
    const std::string stream = FakeDockerEngine::frame(1, "out") + FakeDockerEngine::frame(2, "err") +
                               FakeDockerEngine::frame(1, "put\n");
    // `output` comes first because its line feed arrives during feed; `err` began earlier but is
    // released by finish.
    EXPECT_EQ(decode(LogFraming::Multiplexed, {stream}), (std::vector<std::string>{"output", "err"}));
}

TEST(DockerLogStream, RawStreamIsSplitAtLineFeeds) {
    EXPECT_EQ(decode(LogFraming::Raw, {"l1\r\nl", "2\n\n\r\npart", "ial"}),
              (std::vector<std::string>{"l1", "l2", "partial"}));
}

// A line past the limit is handed on in pieces of the limit, the same pieces however the reads
// were cut, and a stream that never ends its line is not held back whole.
TEST(DockerLogStream, LongLinesAreHandedOnInPieces) {
    // With a limit of 4 the first line gives `abcd`, `efgh` and `ij`. `abcd` fills the limit
    // exactly and must not leave an empty piece behind. In `efgh\r\n` the CR is the fifth byte,
    // yet it belongs to the line end and must not become a piece of its own.
    const std::string raw = "abcdefghij\nxy\r\nabcd\nefgh\r\n";
    const std::vector<std::string> pieces = {"abcd", "efgh", "ij", "xy", "abcd", "efgh"};
    for (std::size_t cut = 0; cut <= raw.size(); ++cut) {
        std::vector<std::string> lines;
        const LineSink sink = [&](const DockerLogLine& line) { lines.emplace_back(line.text); };
        LogStreamDecoder decoder(LogFraming::Raw, 4);
        ASSERT_TRUE(decoder.feed(std::string_view(raw).substr(0, cut), sink).ok());
        ASSERT_TRUE(decoder.feed(std::string_view(raw).substr(cut), sink).ok());
        decoder.finish(sink);
        EXPECT_EQ(lines, pieces) << "cut at " << cut;
    }

    std::vector<std::string> lines;
    const LineSink sink = [&](const DockerLogLine& line) { lines.emplace_back(line.text); };
    LogStreamDecoder decoder(LogFraming::Multiplexed, 4);
    const std::string endless = FakeDockerEngine::frame(1, "0123456789");
    // Each substr is a temporary that dies after its feed, so the decoder must hold its own copy
    // of unfinished bytes.
    for (std::size_t i = 0; i < endless.size(); ++i) ASSERT_TRUE(decoder.feed(endless.substr(i, 1), sink).ok());
    // Checked before finish: full pieces are out already, while `89` is below the limit and still
    // waits.
    EXPECT_EQ(lines, (std::vector<std::string>{"0123", "4567"}));
    decoder.finish(sink);
    EXPECT_EQ(lines.back(), "89");
}

using Timed = std::pair<std::optional<std::int64_t>, std::string>;

// Each read of `body` fed apart; the lines with their time stamps.
std::vector<Timed> decode_timed(LogFraming framing, std::string_view body, std::size_t read_size,
                                std::size_t max_line = kMaxStreamedLine) {
    std::vector<Timed> lines;
    const LineSink sink = [&](const DockerLogLine& line) { lines.emplace_back(line.timestamp_ms, line.text); };
    LogStreamDecoder decoder(framing, max_line);
    // substr clamps at the end, so the last read may be shorter than `read_size`.
    for (std::size_t at = 0; at < body.size(); at += read_size)
        EXPECT_TRUE(decoder.feed(body.substr(at, read_size), sink).ok());
    decoder.finish(sink);
    return lines;
}

// A line of `size` bytes of varied text (no line feed), starting with `first`.
std::string long_text(std::size_t size, char first) {
    std::string text(size, ' ');
    // The 23-character cycle does not divide 16 KiB: 16384 % 23 is 8, so a second piece of text
    // from `a` starts with `i`. Lost, doubled or swapped pieces therefore change the text. None of
    // the starting characters used here brings in a space.
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(first + i % 23);
    return text;
}

const std::string kStamp1 = "2026-12-17T05:33:10.695757998Z";
// `kStamp1` in milliseconds since the epoch, with the fraction .695757998 cut to 695, not rounded
// to 696.
constexpr std::int64_t kTime1 = 1797485590695;

// The engine's pieces of a long line: in a multiplexed stream a frame each, in a raw one back to back.
std::string as_engine_writes(LogFraming framing, std::uint8_t stream, const std::string& text) {
    std::string body;
    // In raw framing a later stamp follows the text with no line feed or header before it, so the
    // decoder can find it only by counting the text bytes. `stream` matters only for multiplexed
    // framing.
    for (const std::string& piece : FakeDockerEngine::stamped_pieces(text, kStamp1, "2026-12-17T05:33:10.695801234Z"))
        body += framing == LogFraming::Raw ? piece : FakeDockerEngine::frame(stream, piece);
    return body;
}

TEST(DockerLogStream, PiecesOfALongLineLoseTheirTimeStamps) {
    // 20000 bytes make two pieces (16384 + 3616), and `err` makes three, the last of 5 bytes.
    const std::string out = long_text(20000, 'a');
    const std::string err = long_text(2 * kEnginePiece + 5, 'A');
    const std::string exact = long_text(kEnginePiece, '0');  // its last piece is the line end alone
    struct Case {
        LogFraming framing;
        std::string body;
        std::vector<Timed> lines;
    };
    const std::string mux_out = as_engine_writes(LogFraming::Multiplexed, 1, out);
    const std::string mux_err = as_engine_writes(LogFraming::Multiplexed, 2, err);
    // Header, stamp, space and text: 8 + 30 + 1 + 16384 = 16423 bytes. The interleaved case is cut
    // here, between two frames; `kEnginePiece` has to match the fake engine's 16 KiB for that. All
    // of `err` then goes in before the rest of `out`, so `err` is expected first.
    const std::size_t first_frame = 8 + kStamp1.size() + 1 + kEnginePiece;
    const Case cases[] = {
        {LogFraming::Raw, as_engine_writes(LogFraming::Raw, 1, out) + as_engine_writes(LogFraming::Raw, 1, exact),
         {{kTime1, out}, {kTime1, exact}}},
        {LogFraming::Raw, as_engine_writes(LogFraming::Raw, 1, err + "\r"), {{kTime1, err}}},
        // The streams' pieces interleaved.
        {LogFraming::Multiplexed,
         mux_out.substr(0, first_frame) + mux_err + mux_out.substr(first_frame) +
             as_engine_writes(LogFraming::Multiplexed, 1, exact),
         {{kTime1, err}, {kTime1, out}, {kTime1, exact}}},
    };
    for (const Case& c : cases) {
        // Reads of 7 bytes are shorter than a frame header and a stamp, so both are always split;
        // 4093 makes the cuts drift against the piece borders.
        for (std::size_t read_size : {c.body.size(), std::size_t{4093}, std::size_t{7}}) {
            EXPECT_EQ(decode_timed(c.framing, c.body, read_size), c.lines) << "reads of " << read_size;
        }
    }
}

// What only looks like the start of a piece is text.
TEST(DockerLogStream, APieceWithoutATimeStampKeepsItsBytes) {
    const std::string head = long_text(kEnginePiece, 'a');
    // Each tail comes right after a full piece of text, where a stamp could stand. The tails are a
    // first word that is no date, a date-time with no space after it, nothing at all, and a first
    // word of 70 digits. None may lose a byte.
    const std::string tails[] = {"not-a-date and more", "2026-12-17T05:33:10Z", "", std::string(70, '7') + " x"};
    for (const std::string& tail : tails) {
        const std::string raw = kStamp1 + " " + head + tail + "\n";
        EXPECT_EQ(decode_timed(LogFraming::Raw, raw, 5), (std::vector<Timed>{{kTime1, head + tail}})) << tail;
        const std::string mux =
            FakeDockerEngine::frame(1, kStamp1 + " " + head) + FakeDockerEngine::frame(1, tail + "\n");
        EXPECT_EQ(decode_timed(LogFraming::Multiplexed, mux, 5), (std::vector<Timed>{{kTime1, head + tail}})) << tail;
    }
}

// A line past the limit goes on in pieces that all carry its time and together hold its bytes,
// however the engine's pieces and the limit's fall.
TEST(DockerLogStream, LimitPiecesKeepTheLinesTime) {
    const std::string text = long_text(20000, 'a') + " spaced words";
    for (const LogFraming framing : {LogFraming::Raw, LogFraming::Multiplexed}) {
        // The text has 20013 bytes, so a limit of 3000 gives six full pieces and one of 2013. The
        // engine's border at 16384 falls inside the sixth, so its stamp must be removed there
        // without shortening the piece. The spaces near the end show that a later piece does not
        // lose its first word as a new line would.
        const auto lines = decode_timed(framing, as_engine_writes(framing, 1, text), 1000, 3000);
        ASSERT_EQ(lines.size(), 7u);
        std::string joined;
        for (const auto& [ts, piece] : lines) {
            EXPECT_EQ(ts, kTime1);
            EXPECT_LE(piece.size(), 3000u);
            joined += piece;
        }
        EXPECT_EQ(joined, text);
    }
}

TEST(DockerLogStream, UnknownStreamTypeIsAnError) {
    LogStreamDecoder decoder(LogFraming::Multiplexed);
    // The header alone decides the failure: the payload `x\n` would be a valid line on stream 1 or
    // 2.
    const auto fed = decoder.feed(FakeDockerEngine::frame(7, "x\n"), [](const DockerLogLine&) {});
    ASSERT_FALSE(fed.ok());
    EXPECT_EQ(fed.error().message, "malformed log stream: unknown stream type 7");
}

TEST(DockerLogStream, FramingFromContentType) {
    struct Case {
        std::string_view type;
        std::optional<LogFraming> framing;
    };
    // The type is compared without regard to case and without its parameters, such as the charset.
    // Other types, and an empty one, give no framing rather than a default.
    const Case cases[] = {
        {"application/vnd.docker.multiplexed-stream", LogFraming::Multiplexed},
        {"application/vnd.docker.raw-stream", LogFraming::Raw},
        {"Application/VND.Docker.Raw-Stream; charset=utf-8", LogFraming::Raw},
        {"application/json", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(framing_from_content_type(c.type), c.framing) << c.type;
}

}  // namespace
}  // namespace trawlex::sources::docker
