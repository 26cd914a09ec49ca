/*
 * Tests the decoder that turns a Docker log body, raw or in multiplexed frames, into lines of
 * plain text for a sink. Each test builds bytes with the fake engine's frame helper or by hand,
 * feeds them in one or more reads and then calls finish, which releases unfinished lines. The
 * recurring rule is that the lines must not depend on where the reads were cut. The last tests
 * cover a bad frame and the choice of framing from the content type.
 */
#include "sources/docker_log_stream.hpp"

#include "docker_fake_engine.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trawlex::sources::docker {
namespace {

using testing::FakeDockerEngine;

std::vector<std::string> decode(LogFraming framing, const std::vector<std::string_view>& reads) {
    std::vector<std::string> lines;
    // The view is copied at once, so `lines` stays valid whatever the decoder does with its buffer
    // afterwards.
    const LineSink sink = [&](std::string_view line) { lines.emplace_back(line); };
    LogStreamDecoder decoder(framing);
    for (std::string_view read : reads) EXPECT_TRUE(decoder.feed(read, sink).ok());
    decoder.finish(sink);
    return lines;
}

// Interleaved stdout and stderr with lines across frames, CRLF, empty lines and an empty frame.
const std::string kMultiplexed = FakeDockerEngine::frame(1, "a\nb") + FakeDockerEngine::frame(2, "x\r") +
                                 FakeDockerEngine::frame(1, "") + FakeDockerEngine::frame(2, "\n\r\n\n") +
                                 FakeDockerEngine::frame(1, "c\r\n") + FakeDockerEngine::frame(1, "tail");
// `b` and `c` join across the frames between them because each stream keeps its own partial line.
// The CR of `x` and its LF arrive in different frames and are both removed. Empty lines are not
// handed on, and `tail` appears at finish.
const std::vector<std::string> kMultiplexedLines = {"a", "x", "bc", "tail"};

TEST(DockerLogStream, MultiplexedLinesSurviveEverySplitOfTheReads) {
    EXPECT_EQ(decode(LogFraming::Multiplexed, {kMultiplexed}), kMultiplexedLines);
    // Cut 0 and the cut at the full size pair the whole body with an empty read; the others split
    // headers, payloads and CRLF pairs.
    for (std::size_t cut = 0; cut <= kMultiplexed.size(); ++cut) {
        const std::string_view all(kMultiplexed);
        EXPECT_EQ(decode(LogFraming::Multiplexed, {all.substr(0, cut), all.substr(cut)}), kMultiplexedLines)
            << "cut at " << cut;
    }
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < kMultiplexed.size(); ++i) bytes.push_back(std::string_view(kMultiplexed).substr(i, 1));
    EXPECT_EQ(decode(LogFraming::Multiplexed, bytes), kMultiplexedLines);
}

TEST(DockerLogStream, FrameLengthIsBigEndian) {
    // The length of 70001 with the line feed needs more than two bytes, so the upper part of the
    // length field is tested as well.
    const std::string long_line(70000, 'z');
    EXPECT_EQ(decode(LogFraming::Multiplexed, {FakeDockerEngine::frame(1, long_line + "\n")}),
              std::vector<std::string>{long_line});
}

TEST(DockerLogStream, StreamsKeepTheirOwnUnfinishedLines) {
    const std::string stream = FakeDockerEngine::frame(1, "out") + FakeDockerEngine::frame(2, "err") +
                               FakeDockerEngine::frame(1, "put\n");
    // Lines come in order of completion: `put\n` completes `output` during feed, and `err` waits
    // for finish.
    EXPECT_EQ(decode(LogFraming::Multiplexed, {stream}), (std::vector<std::string>{"output", "err"}));
}

TEST(DockerLogStream, RawStreamIsSplitAtLineFeeds) {
    // `l` and `2` join across the first cut, `part` and `ial` across the second. The empty lines
    // between them give nothing, whether they end in LF or CRLF.
    EXPECT_EQ(decode(LogFraming::Raw, {"l1\r\nl", "2\n\n\r\npart", "ial"}),
              (std::vector<std::string>{"l1", "l2", "partial"}));
}

// A line past the limit is handed on in pieces of the limit, the same pieces however the reads
// were cut, and a stream that never ends its line is not held back whole.
TEST(DockerLogStream, LongLinesAreHandedOnInPieces) {
    const std::string raw = "abcdefghij\nxy\r\nabcd\nefgh\r\n";
    // At a limit of 4, ten bytes give pieces of 4, 4 and 2. A line of exactly 4 gives one piece
    // with no empty one after it, even when a CR follows as the fifth byte.
    const std::vector<std::string> pieces = {"abcd", "efgh", "ij", "xy", "abcd", "efgh"};
    for (std::size_t cut = 0; cut <= raw.size(); ++cut) {
        std::vector<std::string> lines;
        const LineSink sink = [&](std::string_view line) { lines.emplace_back(line); };
        LogStreamDecoder decoder(LogFraming::Raw, 4);
        ASSERT_TRUE(decoder.feed(std::string_view(raw).substr(0, cut), sink).ok());
        ASSERT_TRUE(decoder.feed(std::string_view(raw).substr(cut), sink).ok());
        decoder.finish(sink);
        EXPECT_EQ(lines, pieces) << "cut at " << cut;
    }

    std::vector<std::string> lines;
    const LineSink sink = [&](std::string_view line) { lines.emplace_back(line); };
    LogStreamDecoder decoder(LogFraming::Multiplexed, 4);
    const std::string endless = FakeDockerEngine::frame(1, "0123456789");
    for (std::size_t i = 0; i < endless.size(); ++i) ASSERT_TRUE(decoder.feed(endless.substr(i, 1), sink).ok());
    // Before finish 8 of the 10 bytes are out already; the last two are short of the limit and
    // could still grow.
    EXPECT_EQ(lines, (std::vector<std::string>{"0123", "4567"}));
    decoder.finish(sink);
    EXPECT_EQ(lines.back(), "89");
}

TEST(DockerLogStream, UnknownStreamTypeIsAnError) {
    LogStreamDecoder decoder(LogFraming::Multiplexed);
    // The frame is well formed apart from its type, so the error can come only from the 7, which
    // the message repeats.
    const auto fed = decoder.feed(FakeDockerEngine::frame(7, "x\n"), [](std::string_view) {});
    ASSERT_FALSE(fed.ok());
    EXPECT_EQ(fed.error().message, "malformed log stream: unknown stream type 7");
}

TEST(DockerLogStream, FramingFromContentType) {
    struct Case {
        std::string_view type;
        std::optional<LogFraming> framing;
    };
    // Case and anything after the semicolon do not matter. An unrelated or empty type gives
    // nullopt, leaving the choice to the caller.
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
