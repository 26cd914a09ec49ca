/*
 * Checks how a log line is parted into a time stamp in milliseconds and its text, going through
 * the stream decoder and not a splitting function of its own. A helper turns each table line into
 * a complete stream body, decodes it once raw and once as a multiplexed frame, and requires equal
 * results. The tables then compare that one result with the expected time and text. The date
 * parser is also called directly for the leap-year rule.
 */
#include "sources/docker/docker_log_line.hpp"

#include "docker_fake_engine.hpp"
#include "sources/docker/docker_log_stream.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace trawlex::sources::docker {
namespace {

// The lines a whole log line gives, in either framing; the same for both.
std::vector<std::pair<std::optional<std::int64_t>, std::string>> lines_of(std::string_view line) {
    // One result per framing, indexed like `framings`: 0 is raw, 1 is multiplexed.
    std::vector<std::pair<std::optional<std::int64_t>, std::string>> out[2];
    const LogFraming framings[] = {LogFraming::Raw, LogFraming::Multiplexed};
    for (int i = 0; i < 2; ++i) {
        LogStreamDecoder decoder(framings[i]);
        const LineSink sink = [&](const DockerLogLine& l) { out[i].emplace_back(l.timestamp_ms, l.text); };
        const std::string body = std::string(line) + "\n";
        // The line feed in `body` completes the line within this one feed. The multiplexed decoder
        // gets the same bytes behind an 8-byte header for stream 1.
        EXPECT_TRUE(decoder.feed(i == 0 ? body : testing::FakeDockerEngine::frame(1, body), sink).ok());
        decoder.finish(sink);
    }
    EXPECT_EQ(out[0], out[1]) << line;
    return out[0];
}

TEST(DockerLogLine, SplitsTheTimeStampFromTheText) {
    struct Case {
        std::string_view line;
        std::optional<std::int64_t> ts;
        std::string_view text;
    };
    // Fractions are cut to milliseconds (.123456789 gives 123) and padded on the right (.1 gives
    // 100). Offsets are taken off: 04:30 at -05:30 is 10:00 UTC. Before 1970 the fraction still
    // counts forwards, so half a second before the epoch is -1000 + 500 = -500.
    const Case cases[] = {
        {"2024-05-01T10:00:00.123456789Z hello world", 1714557600123, "hello world"},
        {"2024-05-01T12:00:00+02:00 x", 1714557600000, "x"},
        {"2024-05-01T10:00:00Z x", 1714557600000, "x"},
        {"2024-05-01T10:00:00.1Z x", 1714557600100, "x"},
        {"2024-05-01T10:00:00.12Z x", 1714557600120, "x"},
        {"2024-05-01T04:30:00.999-05:30 x", 1714557600999, "x"},
        {"2024-05-01t10:00:00z x", 1714557600000, "x"},
        {"1969-12-31T23:59:59.5Z x", -500, "x"},
        {"2024-02-29T00:00:00Z leap", 1709164800000, "leap"},
        {"2024-05-01T10:00:00Z ", 1714557600000, ""},
        {"2024-05-01T10:00:00Z  two spaces", 1714557600000, " two spaces"},
        // Not a date-time: the first word is dropped all the same.
        {"hello world", std::nullopt, "world"},
        {"oneword", std::nullopt, "oneword"},
        {"", std::nullopt, ""},
        {"2024-05-01 10:00:00Z x", std::nullopt, "10:00:00Z x"},
        {"2024-05-01T10:00:00 x", std::nullopt, "x"},
        {"2024-05-01T10:00:00+0200 x", std::nullopt, "x"},
        {"2024-05-01T10:00:00.Z x", std::nullopt, "x"},
        {"2024-05-01T10:00:00Zjunk x", std::nullopt, "x"},
        {"2023-02-29T00:00:00Z x", std::nullopt, "x"},
        {"1900-02-29T00:00:00Z x", std::nullopt, "x"},
        {"2024-13-01T00:00:00Z x", std::nullopt, "x"},
        {"2024-05-01T24:00:00Z x", std::nullopt, "x"},
        {"2024-05-01T10:60:00Z x", std::nullopt, "x"},
        {"2024-05-01T10:00:00+24:00 x", std::nullopt, "x"},
    };
    for (const Case& c : cases) {
        const auto got = lines_of(c.line);
        // The decoder hands on no line with empty text, so such a row expects an empty result and
        // has no time to compare.
        if (c.text.empty()) {
            EXPECT_TRUE(got.empty()) << c.line;  // nothing is left of the line
            continue;
        }
        ASSERT_EQ(got.size(), 1u) << c.line;
        EXPECT_EQ(got[0].first, c.ts) << c.line;
        EXPECT_EQ(got[0].second, c.text) << c.line;
    }
}

TEST(DockerLogLine, LeapYearsOfTheGregorianCalendar) {
    // 2000 is divisible by 400 and so has a 29 February, while 1900 in the table above has none.
    // The two values lie 86400000 ms apart, exactly one day.
    EXPECT_EQ(parse_rfc3339_ms("2000-02-29T00:00:00Z"), 951782400000);
    EXPECT_EQ(parse_rfc3339_ms("2000-03-01T00:00:00Z"), 951868800000);
}

}  // namespace
}  // namespace trawlex::sources::docker
