/*
 * Calls the line splitter and the date parser directly on single lines, with no stream around
 * them. The splitter gives an optional time in milliseconds and the text after the first space;
 * the tables fix which first words count as a date-time.
 */
#include "sources/docker_log_line.hpp"

#include <gtest/gtest.h>

namespace trawlex::sources::docker {
namespace {

TEST(DockerLogLine, SplitsTheTimeStampFromTheText) {
    struct Case {
        std::string_view line;
        std::optional<std::int64_t> ts;
        std::string_view text;
    };
    // Every time here is UTC: 12:00 at +02:00 and 04:30 at -05:30 both mean 10:00. Digits past the
    // third of the fraction are cut off. A word that fails as a date still goes, provided a space
    // follows it, so `oneword` stays whole. Only one space is removed, which leaves ` two spaces`
    // with its own.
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
        const DockerLogLine got = split_docker_log_line(c.line);
        // Rows with empty text are compared too: a stamp followed by a space alone still gives its
        // time.
        EXPECT_EQ(got.timestamp_ms, c.ts) << c.line;
        EXPECT_EQ(got.text, c.text) << c.line;
    }
}

TEST(DockerLogLine, LeapYearsOfTheGregorianCalendar) {
    // A year divisible by 100 is a leap year only if 400 divides it, so this date parses while the
    // table's 1900-02-29 does not. The next day must be 86400000 ms later.
    EXPECT_EQ(parse_rfc3339_ms("2000-02-29T00:00:00Z"), 951782400000);
    EXPECT_EQ(parse_rfc3339_ms("2000-03-01T00:00:00Z"), 951868800000);
}

}  // namespace
}  // namespace trawlex::sources::docker
