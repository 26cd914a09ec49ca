// The line indexer: detection, byte ranges, folding of continuation lines, timestamps and
// sequence numbers.

#include "ingest/continuation.hpp"
#include "ingest/line_indexer.hpp"

#include "base/utf8.hpp"
#include "formats/loader.hpp"
#include "formats/registry.hpp"
#include "text/timestamp_layout.hpp"
#include "types/signature.hpp"
#include "types/timestamp.hpp"

#include "support/builtin_format.hpp"
#include "support/syslog_odd_tags.hpp"
#include "support/unparsed_line_samples.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trawlex::ingest {
namespace {

using formats::loader::FormatPtr;
using types::IndexEntry;
using types::LogLevel;

using testing::builtin;

// A text format whose timestamp is whatever stands in brackets at the start of the line.
FormatPtr bracketed_format() {
    auto loaded = formats::loader::parse_format_file(R"({"bracketed": {
        "file-type": "text",
        "regex": {"line": {"pattern": "^\\[(?P<timestamp>[^\\]]*)\\] (?P<body>.*)$"}},
        "timestamp-field": "timestamp", "body-field": "body"}})");
    if (!loaded || loaded->size() != 1) throw std::logic_error("bracketed format does not load");
    return loaded->front();
}

std::int64_t ms(std::string_view rfc3339) {
    auto ts = parser::parse_rfc3339(rfc3339);
    if (!ts) throw std::logic_error("not RFC 3339: " + std::string(rfc3339));
    return ts->to_millis();
}

// The lines of a text, each with its "\n" (the last one without, when the text lacks it).
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end + 1;
        out.emplace_back(text.substr(start, end - start));
        start = end;
    }
    return out;
}

// Byte ranges of whole lines: line `first` to the end of line `last`.
using Range = std::pair<std::uint64_t, std::uint64_t>;
Range lines_range(const std::vector<std::string>& lines, std::size_t first, std::size_t last) {
    std::uint64_t start = 0;
    for (std::size_t i = 0; i < first; ++i) start += lines[i].size();
    std::uint64_t end = start;
    for (std::size_t i = first; i <= last; ++i) end += lines[i].size();
    return {start, end};
}

std::vector<Range> ranges(const std::vector<IndexEntry>& entries) {
    std::vector<Range> out;
    for (const auto& e : entries) out.emplace_back(e.start_offset, e.end_offset);
    return out;
}

std::vector<std::uint64_t> seqs(const std::vector<IndexEntry>& entries) {
    std::vector<std::uint64_t> out;
    for (const auto& e : entries) out.push_back(e.seq);
    return out;
}

class LineIndexerTest : public ::testing::Test {
protected:
    LineIndexer make(FormatPtr format = nullptr, std::optional<std::string> file_name = std::nullopt) {
        return LineIndexer(source_id, counter, std::move(file_name), std::move(format));
    }

    // Every line of `text` pushed in order, then `finish`, all into one output. A file's initial
    // read of known size gives progress; a stream gives none.
    enum class Mode { file, stream };
    LineIndexOutput feed(LineIndexer& indexer, std::string_view text, Mode mode, bool finish = true) {
        LineIndexOutput out;
        std::uint64_t offset = 0;
        for (const auto& line : lines_of(text)) {
            std::optional<Progress> progress;
            if (mode == Mode::file) progress = Progress{offset + line.size(), text.size()};
            indexer.push_line(offset, line, progress, std::nullopt, out);
            offset += line.size();
        }
        if (finish) indexer.finish(out);
        return out;
    }

    base::Uuid source_id = *base::Uuid::parse("6f1c2a9e-3b4d-4e5f-8a7b-9c0d1e2f3a4b");
    std::shared_ptr<SeqCounter> counter = std::make_shared<SeqCounter>(0);
};

// --- detection ---------------------------------------------------------------------------------

TEST_F(LineIndexerTest, BlankOnlyInputIndexesAndDetectsNothing) {
    // Unicode white space (an ideographic space) counts as blank too.
    const std::string text = "\n   \r\n\t\n\xE3\x80\x80\n";
    LineIndexer indexer = make();
    std::uint64_t offset = 0;
    for (const auto& line : lines_of(text)) {
        auto out = indexer.push_line(offset, line, Progress{offset + line.size(), text.size()}, std::nullopt);
        EXPECT_TRUE(out.entries.empty());
        EXPECT_EQ(out.format_detected, nullptr);
        offset += line.size();
    }
    auto out = indexer.finish();
    EXPECT_TRUE(out.entries.empty());
    EXPECT_EQ(out.format_detected, nullptr);
    EXPECT_EQ(indexer.format(), nullptr);
    EXPECT_EQ(counter->load(), 0u);
}

TEST_F(LineIndexerTest, FileDetectsWhenItsReadReachesTheKnownSize) {
    std::string text;
    for (int i = 0; i < 5; ++i) text += R"({"level":"info","msg":"line )" + std::to_string(i) + "\"}\n";
    const auto lines = lines_of(text);
    LineIndexer indexer = make();
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto out = indexer.push_line(offset, lines[i], Progress{offset + lines[i].size(), text.size()}, std::nullopt);
        offset += lines[i].size();
        if (i + 1 < lines.size()) {
            EXPECT_TRUE(out.entries.empty()) << "line " << i;
            EXPECT_EQ(out.format_detected, nullptr) << "line " << i;
            continue;
        }
        ASSERT_NE(out.format_detected, nullptr);
        EXPECT_EQ(out.format_detected->name, "json_generic");
        EXPECT_EQ(ranges(out.entries), (std::vector<Range>{lines_range(lines, 0, 0), lines_range(lines, 1, 1),
                                                           lines_range(lines, 2, 2), lines_range(lines, 3, 3),
                                                           lines_range(lines, 4, 4)}));
        EXPECT_EQ(seqs(out.entries), (std::vector<std::uint64_t>{0, 1, 2, 3, 4}));
    }
    EXPECT_EQ(indexer.format(), builtin("json_generic"));
}

TEST_F(LineIndexerTest, FileDetectsAtTwentyNonBlankLines) {
    std::string text;
    for (int i = 0; i < 25; ++i) {
        if (i == 3) text += "\n";  // blank lines are not buffered and do not count
        text += "a=" + std::to_string(i) + " b=x\n";
    }
    const auto lines = lines_of(text);
    LineIndexer indexer = make();
    std::uint64_t offset = 0;
    std::size_t non_blank = 0;
    for (const auto& line : lines) {
        // The file is far larger than what is read here.
        auto out = indexer.push_line(offset, line, Progress{offset + line.size(), 1 << 20}, std::nullopt);
        offset += line.size();
        if (line == "\n") continue;
        ++non_blank;
        if (non_blank < 20) {
            EXPECT_TRUE(out.entries.empty()) << non_blank;
            EXPECT_EQ(out.format_detected, nullptr) << non_blank;
        } else if (non_blank == 20) {
            ASSERT_NE(out.format_detected, nullptr);
            EXPECT_EQ(out.format_detected->name, "logfmt");
            EXPECT_EQ(out.entries.size(), 20u);
        } else {
            EXPECT_EQ(out.format_detected, nullptr) << non_blank;
            EXPECT_EQ(out.entries.size(), 1u) << non_blank;
        }
    }
}

// A few very long lines are detected from without waiting for twenty, so that the detection
// buffer never holds much of a file.
TEST_F(LineIndexerTest, FileDetectsOnceItsBufferedLinesHoldSixteenMebibytes) {
    const std::string line = "a=" + std::string(std::size_t{8} << 20, 'x') + "\n";
    LineIndexer indexer = make();
    const auto first = indexer.push_line(0, line, Progress{line.size(), 1 << 30}, std::nullopt);
    EXPECT_EQ(first.format_detected, nullptr);
    EXPECT_TRUE(first.entries.empty());
    const auto second = indexer.push_line(line.size(), line, Progress{2 * line.size(), 1 << 30}, std::nullopt);
    ASSERT_NE(second.format_detected, nullptr);
    EXPECT_EQ(second.entries.size(), 2u);
}

TEST_F(LineIndexerTest, StreamDetectsFromItsFirstNonBlankLine) {
    LineIndexer indexer = make();
    auto blank = indexer.push_line(0, "  \n", std::nullopt, std::nullopt);
    EXPECT_EQ(blank.format_detected, nullptr);

    auto first = indexer.push_line(3, "a=1 b=2\n", std::nullopt, std::nullopt);
    ASSERT_NE(first.format_detected, nullptr);
    EXPECT_EQ(first.format_detected->name, "logfmt");
    EXPECT_EQ(ranges(first.entries), (std::vector<Range>{{3, 11}}));

    auto second = indexer.push_line(11, "a=3 b=4\n", std::nullopt, std::nullopt);
    EXPECT_EQ(second.format_detected, nullptr);
    EXPECT_EQ(second.entries.size(), 1u);
}

TEST_F(LineIndexerTest, FinishDetectsWhatIsBufferedAndTheFormatStays) {
    const std::string text = "{\"msg\":\"a\"}\n{\"msg\":\"b\"}\n";
    LineIndexer file_indexer = make();
    // The read ends before the file's known size is reached (the file shrank meanwhile).
    std::uint64_t offset = 0;
    for (const auto& line : lines_of(text)) {
        auto out = file_indexer.push_line(offset, line, Progress{offset + line.size(), 1000}, std::nullopt);
        EXPECT_TRUE(out.entries.empty());
        offset += line.size();
    }
    auto finished = file_indexer.finish();
    ASSERT_NE(finished.format_detected, nullptr);
    EXPECT_EQ(finished.format_detected->name, "json_generic");
    EXPECT_EQ(finished.entries.size(), 2u);

    // A later tail read goes straight through with the same format.
    auto tail = file_indexer.push_line(offset, "{\"msg\":\"c\"}\n", std::nullopt, std::nullopt);
    EXPECT_EQ(tail.format_detected, nullptr);
    EXPECT_EQ(tail.entries.size(), 1u);
    EXPECT_EQ(file_indexer.format(), finished.format_detected);
}

TEST_F(LineIndexerTest, FileNameTakesPartInDetection) {
    const std::string text = R"(10.0.0.1 - - [15/Mar/2026:10:00:00 +0000] "GET / HTTP/1.1" 200 12 "-" "curl")"
                             "\n";
    LineIndexer named = make(nullptr, "site.access.log");
    auto out = feed(named, "{\"msg\":\"json, but the name decides\"}\n" + text, Mode::file);
    ASSERT_NE(out.format_detected, nullptr);
    EXPECT_EQ(out.format_detected->name, "access_log");
    // The JSON line is no access-log line: it is kept before the first entry, of that entry's time.
    ASSERT_EQ(out.entries.size(), 2u);
    EXPECT_EQ(out.entries[0].level, LogLevel::Unknown);
    EXPECT_EQ(out.entries[0].timestamp_ms, out.entries[1].timestamp_ms);
}

TEST_F(LineIndexerTest, GivenFormatIsNeverReplaced) {
    LineIndexer indexer = make(builtin("logfmt"));
    auto out = feed(indexer, "{\"msg\":\"json\"}\n{\"msg\":\"more\"}\n", Mode::stream);
    EXPECT_EQ(out.format_detected, nullptr);
    EXPECT_EQ(out.entries.size(), 2u);  // logfmt reads every line
    EXPECT_EQ(indexer.format(), builtin("logfmt"));
}

// --- lines and byte ranges ---------------------------------------------------------------------

TEST_F(LineIndexerTest, TerminatorsCountInTheRangeButNotInTheText) {
    const std::string bare = R"({"time":"2024-03-01T12:00:00Z","level":"warn","msg":"disk full"})";
    for (const std::string terminator : {"\n", "\r\n", "\r\r\n", "\n\r\n", ""}) {
        SCOPED_TRACE(::testing::PrintToString(terminator));
        LineIndexer indexer = make(builtin("json_generic"));
        auto out = indexer.push_line(100, bare + terminator, std::nullopt, std::nullopt);
        ASSERT_EQ(out.entries.size(), 1u);
        const IndexEntry& e = out.entries[0];
        EXPECT_EQ(e.start_offset, 100u);
        EXPECT_EQ(e.end_offset, 100u + bare.size() + terminator.size());
        EXPECT_EQ(e.signature, types::signature(bare));
        EXPECT_EQ(e.timestamp_ms, ms("2024-03-01T12:00:00Z"));
        EXPECT_EQ(e.level, LogLevel::Warn);
        EXPECT_EQ(e.source_id, source_id);
    }
}

// A byte-order mark before the first line is no part of it; the offsets count its bytes.
TEST_F(LineIndexerTest, ByteOrderMarkAtTheStartIsSkipped) {
    std::string text;
    for (int i = 0; i < 10; ++i) text += R"({"level":"info","msg":"line )" + std::to_string(i) + "\"}\n";
    const std::string first = text.substr(0, text.find('\n'));
    for (const Mode mode : {Mode::file, Mode::stream}) {
        SCOPED_TRACE(mode == Mode::file ? "file" : "stream");
        LineIndexer indexer = make();
        const auto out = feed(indexer, std::string(base::kByteOrderMark) + text, mode);
        ASSERT_NE(indexer.format(), nullptr);
        EXPECT_EQ(indexer.format()->name, "json_generic");
        ASSERT_EQ(out.entries.size(), 10u);
        EXPECT_EQ(out.entries[0].start_offset, 0u);
        EXPECT_EQ(out.entries[0].end_offset, 3 + first.size() + 1);
        EXPECT_EQ(out.entries[0].signature, types::signature(first));
        EXPECT_EQ(out.entries[1].start_offset, 3 + first.size() + 1);
    }
}

TEST_F(LineIndexerTest, InvalidUtf8LineKeepsItsByteLengthAndGetsAnEntry) {
    struct Case {
        const char* format;
        std::string line;
        std::int64_t timestamp_ms;
    };
    const Case cases[] = {
        // Undecoded, the JSON reader would refuse the string's byte.
        {"json_generic", "{\"time\":\"2024-03-01T12:00:00Z\",\"msg\":\"caf\xE9\"}", ms("2024-03-01T12:00:00Z")},
        {"plaintext", "2024-03-01T12:00:01Z \xFF\xFE broken \xE2\x82", ms("2024-03-01T12:00:01Z")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        LineIndexer indexer = make(builtin(c.format));
        auto out = feed(indexer, c.line + "\n", Mode::stream);
        ASSERT_EQ(out.entries.size(), 1u);
        EXPECT_EQ(ranges(out.entries), (std::vector<Range>{{0, c.line.size() + 1}}));
        EXPECT_EQ(out.entries[0].signature, types::signature(base::decode_lossy_utf8(c.line)));
        EXPECT_EQ(out.entries[0].timestamp_ms, c.timestamp_ms);
    }
}

// --- folding -----------------------------------------------------------------------------------

TEST_F(LineIndexerTest, MultiLineFormatFoldsLinesThatStartNoEntry) {
    const std::string text =
        "Exception in thread \"main\" java.lang.Error\n"                              // 0: before any entry
        "\tat Boot.main(Boot.java:3)\n"                                                // 1: with line 0
        "2024-03-15 10:22:33.789 ERROR com.example.PaymentClient - Payment failed\n"  // 2
        "java.lang.IllegalStateException: gateway returned 502\n"                     // 3
        "\tat com.example.PaymentClient.pay(PaymentClient.java:42)\n"                 // 4
        "\n"                                                                           // 5: blank
        "\tat com.example.Main.main(Main.java:7)\n"                                    // 6
        "2024-03-15 10:22:34.012 INFO com.example.Main - recovered\n";                // 7
    const auto lines = lines_of(text);
    LineIndexer indexer = make();

    auto pushed = feed(indexer, text, Mode::file, /*finish=*/false);
    ASSERT_NE(pushed.format_detected, nullptr);
    EXPECT_EQ(pushed.format_detected->name, "java_log");
    // The last entry may still grow: it waits for the next entry or for finish. The lines before
    // the first entry are one of their own, of the time of the entry after them.
    EXPECT_EQ(ranges(pushed.entries), (std::vector<Range>{lines_range(lines, 0, 1), lines_range(lines, 2, 6)}));
    auto finished = indexer.finish();
    ASSERT_EQ(finished.entries.size(), 1u);

    const IndexEntry& before = pushed.entries[0];
    EXPECT_EQ(before.level, LogLevel::Unknown);
    EXPECT_EQ(before.timestamp_ms, ms("2024-03-15T10:22:33.789Z"));
    EXPECT_EQ(before.seq, 0u);
    const IndexEntry& failed = pushed.entries[1];
    const IndexEntry& recovered = finished.entries[0];
    EXPECT_EQ(failed.level, LogLevel::Error);
    EXPECT_EQ(failed.timestamp_ms, ms("2024-03-15T10:22:33.789Z"));
    EXPECT_EQ(failed.signature, types::signature(std::string_view(lines[2]).substr(0, lines[2].size() - 1)) |
                                    types::signature(std::string_view(lines[3]).substr(0, lines[3].size() - 1)) |
                                    types::signature(std::string_view(lines[4]).substr(0, lines[4].size() - 1)) |
                                    types::signature(std::string_view(lines[6]).substr(0, lines[6].size() - 1)));
    EXPECT_EQ(failed.seq, 1u);
    EXPECT_EQ((Range{recovered.start_offset, recovered.end_offset}), lines_range(lines, 7, 7));
    EXPECT_EQ(recovered.level, LogLevel::Info);
    EXPECT_EQ(recovered.seq, 2u);
}

TEST_F(LineIndexerTest, MultiLineJsonFormatHoldsEachObjectForTheLinesAfterIt) {
    auto loaded = formats::loader::parse_format_file(R"({"json_lines": {"file-type": "json", "multiline": true}})");
    ASSERT_TRUE(loaded.ok());
    const std::string text =
        "{\"msg\":\"first\"}\n"
        "  panic: index out of range\n"  // does not begin with "{": part of the entry above
        "{\"msg\":\"second\"}\n"
        "{broken\n"  // begins an entry but does not parse: part of the entry above too
        "  goroutine 1 [running]\n"
        "{\"msg\":\"third\"}\n";
    const auto lines = lines_of(text);
    LineIndexer indexer = make(loaded->front());
    auto out = feed(indexer, text, Mode::stream);
    EXPECT_EQ(ranges(out.entries), (std::vector<Range>{lines_range(lines, 0, 1), lines_range(lines, 2, 4),
                                                       lines_range(lines, 5, 5)}));
    EXPECT_EQ(out.entries[0].signature, types::signature("{\"msg\":\"first\"}") |
                                            types::signature("  panic: index out of range"));
}

TEST_F(LineIndexerTest, PlainTextFoldsTraceLinesOnlyAfterATimestampedLine) {
    const std::string trace = "    at com.example.Worker.run(Worker.java:17)\n";
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::pair<std::size_t, std::size_t>> entry_lines;  // first and last line of each entry
    };
    const Case cases[] = {
        {"after a timestamp", "2024-03-01 12:00:00 worker crashed\n" + trace + trace, {{0, 2}}},
        {"without a timestamp", "worker crashed\n" + trace, {{0, 0}, {1, 1}}},
        {"coloured trace", "2024-03-01 12:00:00 worker crashed\n\x1b[2m    at com.example.Worker.run()\x1b[0m\n",
         {{0, 1}}},
        {"ordinary next line", "2024-03-01 12:00:00 worker crashed\nworker restarted\n", {{0, 0}, {1, 1}}},
        {"trace without its indent", "2024-03-01 12:00:00 worker crashed\nat com.example.Worker.run()\n",
         {{0, 0}, {1, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = lines_of(c.text);
        LineIndexer indexer = make(builtin("plaintext"));
        auto out = feed(indexer, c.text, Mode::stream);
        std::vector<Range> expected;
        for (auto [first, last] : c.entry_lines) expected.push_back(lines_range(lines, first, last));
        EXPECT_EQ(ranges(out.entries), expected);
    }
}

TEST_F(LineIndexerTest, LineWithoutTimestampIsHandedOutAtOnce) {
    LineIndexer indexer = make(builtin("plaintext"));
    auto out = indexer.push_line(0, "no time here\n", std::nullopt, std::nullopt);
    EXPECT_EQ(out.entries.size(), 1u);
    EXPECT_TRUE(indexer.finish().entries.empty());
}

TEST_F(LineIndexerTest, OwnTimestampDecidesWhetherAContinuationFolds) {
    struct Case {
        const char* second;
        bool folds;
    };
    const std::string first = "[2024-03-01T12:00:00.250Z] build failed\n";
    const Case cases[] = {
        {"[2024-03-01T12:00:00.250Z] 12 | const x = 1;", true},
        {"[2024-03-01T12:00:00.251Z] 12 | const x = 1;", false},
        {"[   ] 12 | const x = 1;", false},               // time text that is only white space
        {"[not a time] 12 | const x = 1;", false},        // unreadable: the time of parsing
        {"[2024-03-01T12:00:00.250Z] build retried", false},  // same time, no continuation shape
        {"[2024-03-01T12:00:00.250Z] \x1b[1mFile:\x1b[0m src/app.ts", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        const std::string text = first + c.second + "\n";
        const auto lines = lines_of(text);
        LineIndexer indexer = make(bracketed_format());
        auto out = feed(indexer, text, Mode::stream);
        const std::vector<Range> expected =
            c.folds ? std::vector<Range>{lines_range(lines, 0, 1)}
                    : std::vector<Range>{lines_range(lines, 0, 0), lines_range(lines, 1, 1)};
        EXPECT_EQ(ranges(out.entries), expected);
    }
}

TEST_F(LineIndexerTest, PlainTextContinuationWithTheSameTimestampFolds) {
    const std::string text =
        "2024-03-01 12:00:00.250 build failed\n"
        "2024-03-01 12:00:00.250   12 | const x = 1;\n"
        "2024-03-01 12:00:00.300   13 | const y = 2;\n";
    const auto lines = lines_of(text);
    LineIndexer indexer = make(builtin("plaintext"));
    auto out = feed(indexer, text, Mode::stream);
    EXPECT_EQ(ranges(out.entries), (std::vector<Range>{lines_range(lines, 0, 1), lines_range(lines, 2, 2)}));
}

TEST_F(LineIndexerTest, LineThatDoesNotParseJoinsThePendingEntry) {
    LineIndexer indexer = make(bracketed_format());
    EXPECT_TRUE(indexer.push_line(0, "[2024-03-01T12:00:00Z] start\n", std::nullopt, std::nullopt).entries.empty());
    // No pattern matches a bare trace line of this (single-line) format: it goes with the entry
    // before it.
    EXPECT_TRUE(indexer.push_line(29, "    at x.y(Z.java:1)\n", std::nullopt, std::nullopt).entries.empty());
    auto out = indexer.finish();
    EXPECT_EQ(ranges(out.entries), (std::vector<Range>{{0, 50}}));
    EXPECT_EQ(out.entries[0].signature,
              types::signature("[2024-03-01T12:00:00Z] start") | types::signature("    at x.y(Z.java:1)"));
    EXPECT_EQ(counter->load(), 1u);
}

// No line that holds text is lost. A line that the format does not parse joins the entry before
// it while that entry is held; once it was handed out (a JSON line's is at once) the line starts
// an entry of its own, of that entry's time and of no level, which the next such lines join.
// Lines before the first entry are an entry of the time of the entry after them. So it goes in a
// file and in a stream alike.
TEST_F(LineIndexerTest, LinesTheFormatDoesNotParseAreKept) {
    struct Shape {
        std::size_t first, last;  // its lines
        LogLevel level;
        std::optional<std::int64_t> timestamp_ms;  // none: the same as the entry before it
    };
    struct Case {
        const char* name;
        const char* format;
        std::string text;
        std::vector<Shape> entries;
    };
    const auto t = [](int second) { return ms("2024-03-15T10:22:" + std::to_string(second) + "Z"); };
    const std::string json_line = R"({"time":"2024-03-15T10:22:30Z","level":"info","msg":"up"})" "\n";
    const Case cases[] = {
        {"JSON with a Go panic, a Java frame and a plain line", "json_generic", testing::samples::kJsonWithPanic,
         {{0, 0, LogLevel::Info, t(30)},
          {1, 4, LogLevel::Unknown, t(30)},
          {5, 5, LogLevel::Info, t(31)},
          {6, 6, LogLevel::Unknown, t(31)},
          {7, 7, LogLevel::Warn, t(32)},
          {8, 8, LogLevel::Unknown, t(32)},
          {9, 9, LogLevel::Error, t(33)}}},
        {"lines before the first JSON line", "json_generic", "starting\n\n  config read\n" + json_line,
         {{0, 2, LogLevel::Unknown, t(30)}, {3, 3, LogLevel::Info, t(30)}}},
        {"a JSON line written in two parts", "json_generic",
         json_line + R"({"level":"info","msg":"split)" "\n" R"(ing"})" "\n",
         {{0, 0, LogLevel::Info, t(30)}, {1, 2, LogLevel::Unknown, t(30)}}},
        {"syslog whose messages go on in indented lines", "syslog", testing::samples::kSyslogWithIndentedLines,
         {{0, 2, LogLevel::Unknown, std::nullopt}, {3, 3, LogLevel::Unknown, std::nullopt},
          {4, 5, LogLevel::Unknown, std::nullopt}}},
    };
    for (const auto& c : cases) {
        for (const bool file : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (file ? " (file)" : " (stream)"));
            const auto lines = lines_of(c.text);
            counter->store(0);
            LineIndexer indexer = make(builtin(c.format), file ? std::optional<std::string>("app.log") : std::nullopt);
            auto out = feed(indexer, c.text, Mode::stream);
            ASSERT_EQ(out.entries.size(), c.entries.size());
            for (std::size_t i = 0; i < c.entries.size(); ++i) {
                const Shape& want = c.entries[i];
                const IndexEntry& got = out.entries[i];
                SCOPED_TRACE(i);
                EXPECT_EQ((Range{got.start_offset, got.end_offset}), lines_range(lines, want.first, want.last));
                EXPECT_EQ(got.level, want.level);
                EXPECT_EQ(got.seq, i);
                if (want.timestamp_ms) {
                    EXPECT_EQ(got.timestamp_ms, *want.timestamp_ms);
                }
                std::uint64_t bits = 0;
                for (std::size_t l = want.first; l <= want.last; ++l) {
                    std::string_view line = lines[l];
                    while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
                    bits |= types::signature(line);
                }
                EXPECT_EQ(got.signature, bits);
            }
        }
    }
}

// A file's text line without a time takes the time of the line before it, and the lines before
// its first time that time, so that every line keeps its place in the file's order.
TEST_F(LineIndexerTest, FileLinesWithoutATimeTakeTheTimeBeforeThem) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::pair<std::size_t, std::size_t>> entry_lines;
        std::vector<std::string> times;  // RFC 3339, one per entry
    };
    const std::string at30 = "2024-03-15T10:22:30Z";
    const Case cases[] = {
        {"Go stack", testing::samples::kPlainGoStack,
         {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}},
         {at30, at30, at30, at30, at30, "2024-03-15T10:22:31Z"}},
        {"Node frames", testing::samples::kPlainNodeStack,
         {{0, 2}, {3, 3}, {4, 4}},
         {"2024-03-15T10:22:30.500Z", "2024-03-15T10:22:30.500Z", "2024-03-15T10:22:30.500Z"}},
        {"PHP frames", testing::samples::kPlainPhpStack,
         {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}},
         {at30, at30, at30, at30, at30}},
        {"W3C header rows", testing::samples::kW3cHeaderRows,
         {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}},
         {"2024-03-15T10:22:31Z", "2024-03-15T10:22:31Z", "2024-03-15T10:22:31Z", "2024-03-15T10:22:31Z",
          "2024-03-15T10:22:31Z", "2024-03-15T10:22:32Z"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = lines_of(c.text);
        counter->store(0);
        LineIndexer indexer = make(builtin("plaintext"), "app.log");
        auto out = feed(indexer, c.text, Mode::file);
        std::vector<Range> expected_ranges;
        std::vector<std::int64_t> expected_times, times;
        std::vector<std::uint64_t> expected_seqs;
        for (auto [first, last] : c.entry_lines) expected_ranges.push_back(lines_range(lines, first, last));
        for (const auto& time : c.times) expected_times.push_back(ms(time));
        for (const auto& e : out.entries) times.push_back(e.timestamp_ms);
        for (std::size_t i = 0; i < c.entry_lines.size(); ++i) expected_seqs.push_back(i);
        EXPECT_EQ(ranges(out.entries), expected_ranges);
        EXPECT_EQ(times, expected_times);
        EXPECT_EQ(seqs(out.entries), expected_seqs);
    }
}

// Without any time in the file its lines take the time of opening; a stream's lines without a
// time take the time they come.
TEST_F(LineIndexerTest, LinesWithoutAnyTimeBeforeThemTakeTheTimeOfOpening) {
    const std::int64_t before = types::Timestamp::now().to_millis();
    LineIndexer file = make(builtin("plaintext"), "app.log");
    auto out = feed(file, "starting\nready\n", Mode::file);
    const std::int64_t after = types::Timestamp::now().to_millis();
    ASSERT_EQ(out.entries.size(), 2u);
    for (const auto& e : out.entries) {
        EXPECT_GE(e.timestamp_ms, before);
        EXPECT_LE(e.timestamp_ms, after);
    }
    EXPECT_EQ(out.entries[0].timestamp_ms, out.entries[1].timestamp_ms);

    LineIndexer stream = make(builtin("plaintext"));
    out = feed(stream, testing::samples::kPlainGoStack, Mode::stream);
    ASSERT_EQ(out.entries.size(), 6u);
    EXPECT_GE(out.entries[1].timestamp_ms, before);
}

// --- JSON ----------------------------------------------------------------------------------------

TEST_F(LineIndexerTest, JsonLinesAreEntriesOfTheirOwnAndOtherLinesFollowThem) {
    const std::vector<std::pair<std::string, LogLevel>> lines = {
        {R"({"level":"info","msg":"a"})", LogLevel::Info},
        {"not json", LogLevel::Unknown},  // held for the lines like it after it
        {R"j({"level":"error","msg":"    at x.y(Z.java:1)"})j", LogLevel::Error},  // never folded
        {"[1,2]", LogLevel::Unknown},
        {"{}", LogLevel::Unknown},
    };
    LineIndexer indexer = make(builtin("json_generic"));
    std::uint64_t offset = 0;
    std::vector<IndexEntry> entries;
    for (const auto& [line, level] : lines) {
        SCOPED_TRACE(line);
        auto out = indexer.push_line(offset, line + "\n", std::nullopt, std::nullopt);
        entries.insert(entries.end(), out.entries.begin(), out.entries.end());
        offset += line.size() + 1;
    }
    EXPECT_TRUE(indexer.finish().entries.empty());
    ASSERT_EQ(entries.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(entries[i].level, lines[i].second);
        EXPECT_EQ(entries[i].seq, i);
    }
    // A line that is not JSON takes the time of the JSON line before it.
    EXPECT_EQ(entries[1].timestamp_ms, entries[0].timestamp_ms);
    EXPECT_EQ(entries[3].timestamp_ms, entries[2].timestamp_ms);
}

TEST_F(LineIndexerTest, SuppliedTimestampStandsInOnlyForMissingTimeText) {
    const std::int64_t supplied = 1'700'000'000'123;
    struct Case {
        FormatPtr format;
        const char* line;
        std::optional<std::int64_t> supplied;
        std::optional<std::int64_t> expected;  // empty: the time of indexing
    };
    const Case cases[] = {
        {builtin("plaintext"), "container started", supplied, supplied},
        {builtin("plaintext"), "2024-03-01T12:00:00Z container started", supplied, ms("2024-03-01T12:00:00Z")},
        {builtin("json_generic"), R"({"msg":"started"})", supplied, supplied},
        {builtin("json_generic"), R"({"time":"2024-03-01T12:00:00Z","msg":"started"})", supplied,
         ms("2024-03-01T12:00:00Z")},
        // Time text that cannot be read still wins over the supplied time.
        {bracketed_format(), "[soon] started", supplied, std::nullopt},
        {builtin("plaintext"), "container started", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        LineIndexer indexer = make(c.format);
        const std::int64_t before = types::Timestamp::now().to_millis();
        LineIndexOutput out;
        indexer.push_line(0, std::string(c.line) + "\n", std::nullopt, c.supplied, out);
        indexer.finish(out);
        const std::int64_t after = types::Timestamp::now().to_millis();
        ASSERT_EQ(out.entries.size(), 1u);
        if (c.expected) {
            EXPECT_EQ(out.entries[0].timestamp_ms, *c.expected);
        } else {
            EXPECT_GE(out.entries[0].timestamp_ms, before);
            EXPECT_LE(out.entries[0].timestamp_ms, after);
        }
    }
}

// "Mon dd hh:mm:ss" of an instant, as BSD syslog writes it.
std::string syslog_time(types::Timestamp ts) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::int64_t day_seconds = ((ts.seconds % 86400) + 86400) % 86400;
    const auto date = types::civil_from_days((ts.seconds - day_seconds) / 86400);
    char text[32];
    std::snprintf(text, sizeof text, "%s %2u %02d:%02d:%02d", kMonths[date.month - 1], date.day,
                  static_cast<int>(day_seconds / 3600), static_cast<int>(day_seconds / 60 % 60),
                  static_cast<int>(day_seconds % 60));
    return text;
}

TEST_F(LineIndexerTest, YearlessTimesReadAgainstTheTimeReference) {
    const std::string text =
        "Dec 31 23:59:59 web-1 cron[7]: rotate\n"
        "Jan  1 00:00:01 web-1 cron[7]: rotated\n"
        "Jan  2 07:59:59 web-1 sshd[9]: accepted\n";
    LineIndexer indexer(source_id, counter, std::nullopt, builtin("syslog"),
                        parser::parse_rfc3339("2025-01-02T08:00:00Z"));
    const auto out = feed(indexer, text, Mode::file);
    ASSERT_EQ(out.entries.size(), 3u);
    EXPECT_EQ(out.entries[0].timestamp_ms, ms("2024-12-31T23:59:59Z"));
    EXPECT_EQ(out.entries[1].timestamp_ms, ms("2025-01-01T00:00:01Z"));
    EXPECT_EQ(out.entries[2].timestamp_ms, ms("2025-01-02T07:59:59Z"));
}

// A stream's indexer, made when the stream starts, reads against that time.
TEST_F(LineIndexerTest, WithoutAReferenceTheTimeOfMakingIsIt) {
    const types::Timestamp earlier{types::Timestamp::now().seconds - 7200, 0};
    LineIndexer indexer = make(builtin("syslog"));
    const auto out = feed(indexer, syslog_time(earlier) + " web-1 sshd[9]: accepted\n", Mode::stream);
    ASSERT_EQ(out.entries.size(), 1u);
    EXPECT_EQ(out.entries[0].timestamp_ms, earlier.to_millis());
}

// Every syslog line that begins with a time is an entry, whether or not its tag fits the pattern;
// only the line without a time is dropped.
TEST_F(LineIndexerTest, SyslogLinesThatBeginWithATimeAreEntriesOfTheirOwn) {
    const std::string text = testing::syslog_odd_tags_text();
    const auto lines = lines_of(text);
    LineIndexer indexer(source_id, counter, std::nullopt, builtin("syslog"), parser::parse_rfc3339(testing::kSyslogReadAt));
    const auto out = feed(indexer, text, Mode::file);

    std::vector<Range> expected_ranges;
    std::vector<std::int64_t> expected_times;
    for (std::size_t i = 0; i < testing::kSyslogOddTags.size(); ++i) {
        // A line that gives no entry of its own goes with the entry before it.
        if (testing::kSyslogOddTags[i].time.empty()) {
            expected_ranges.back().second = lines_range(lines, i, i).second;
            continue;
        }
        expected_ranges.push_back(lines_range(lines, i, i));
        expected_times.push_back(ms(testing::kSyslogOddTags[i].time));
    }
    ASSERT_EQ(expected_ranges.size(), lines.size() - 1);
    EXPECT_EQ(ranges(out.entries), expected_ranges);
    std::vector<std::int64_t> times;
    for (const auto& e : out.entries) times.push_back(e.timestamp_ms);
    EXPECT_EQ(times, expected_times);
    for (const auto& e : out.entries) EXPECT_EQ(e.level, LogLevel::Unknown);
}

// In a multi-line format a line that the pattern misses but that begins with a time starts an
// entry of its own instead of folding into the one before; lines without a time still fold.
TEST_F(LineIndexerTest, MultiLineFormatStartsAnEntryAtALineThatBeginsWithATime) {
    const std::string text =
        "2024-03-15 10:22:33.789 ERROR com.example.PaymentClient - Payment failed\n"  // 0
        "java.lang.IllegalStateException: gateway returned 502\n"                     // 1
        "\tat com.example.PaymentClient.pay(PaymentClient.java:42)\n"                 // 2
        "2024-03-15 10:22:34.012 [worker-1] restarted\n"                              // 3: no level, no logger
        "\tat com.example.Worker.run(Worker.java:17)\n"                               // 4
        "2024-03-15 10:22:35.100 Error disk full\n";                                  // 5: the level in lower case
    const auto lines = lines_of(text);
    LineIndexer indexer = make(builtin("java_log"));
    const auto out = feed(indexer, text, Mode::file);
    ASSERT_EQ(ranges(out.entries),
              (std::vector<Range>{lines_range(lines, 0, 2), lines_range(lines, 3, 4), lines_range(lines, 5, 5)}));
    EXPECT_EQ(out.entries[1].timestamp_ms, ms("2024-03-15T10:22:34.012Z"));
    EXPECT_EQ(out.entries[1].level, LogLevel::Unknown);
    EXPECT_EQ(out.entries[2].timestamp_ms, ms("2024-03-15T10:22:35.100Z"));
    EXPECT_EQ(out.entries[2].level, LogLevel::Error);
    EXPECT_EQ(seqs(out.entries), (std::vector<std::uint64_t>{0, 1, 2}));
}

TEST_F(LineIndexerTest, FinishHandsOutThePendingEntryOnce) {
    LineIndexer indexer = make(builtin("plaintext"));
    EXPECT_TRUE(indexer.push_line(0, "2024-03-01T12:00:00Z a\n", std::nullopt, std::nullopt).entries.empty());
    EXPECT_EQ(ranges(indexer.finish().entries), (std::vector<Range>{{0, 23}}));
    EXPECT_TRUE(indexer.finish().entries.empty());

    // Lines may follow after a pass ends.
    EXPECT_TRUE(indexer.push_line(23, "2024-03-01T12:00:01Z b\n", std::nullopt, std::nullopt).entries.empty());
    EXPECT_EQ(ranges(indexer.finish().entries), (std::vector<Range>{{23, 46}}));
}

// Lines of a multi-line entry that come once the entry was handed out cannot join it: they start
// an entry of their own, of its time and of no level, which the late lines after them join.
// Lines before the source's first entry are one too, of the time of opening when no entry follows.
TEST_F(LineIndexerTest, LateLinesOfAHandedOutEntryStartOneOfTheirOwn) {
    const std::string first = "2024-03-15 10:22:33.789 ERROR com.example.Pay - payment failed\n";
    const std::string late =
        "java.lang.IllegalStateException: boom\n"
        "\tat com.example.Foo.bar(Foo.java:10)\n"
        "\n"
        "\tat com.example.Main.main(Main.java:3)\n";
    const std::string next = "2024-03-15 10:22:34.000 INFO com.example.Pay - retried\n";
    const auto lines = lines_of(first + late + next);

    const auto push_from = [&](LineIndexer& indexer, std::size_t from, std::size_t to, LineIndexOutput& out) {
        std::uint64_t offset = lines_range(lines, from, from).first;
        for (std::size_t i = from; i < to; offset += lines[i].size(), ++i) {
            indexer.push_line(offset, lines[i], std::nullopt, std::nullopt, out);
        }
    };
    const auto expect_late_entry = [&](const IndexEntry& e) {
        EXPECT_EQ((Range{e.start_offset, e.end_offset}), lines_range(lines, 1, 4));
        EXPECT_EQ(e.timestamp_ms, ms("2024-03-15T10:22:33.789Z"));
        EXPECT_EQ(e.level, LogLevel::Unknown);
        EXPECT_EQ(e.signature, types::signature("java.lang.IllegalStateException: boom") |
                                   types::signature("\tat com.example.Foo.bar(Foo.java:10)") |
                                   types::signature("\tat com.example.Main.main(Main.java:3)"));
    };

    {
        SCOPED_TRACE("after this indexer's finish");
        LineIndexer indexer = make(builtin("java_log"));
        LineIndexOutput out;
        push_from(indexer, 0, 1, out);
        indexer.finish(out);
        ASSERT_EQ(out.entries.size(), 1u);
        EXPECT_TRUE(indexer.finished_entry_time());
        push_from(indexer, 1, 5, out);
        EXPECT_EQ(out.entries.size(), 1u);  // held for more late lines
        EXPECT_TRUE(indexer.holds_entry());
        push_from(indexer, 5, 6, out);
        indexer.finish(out);
        ASSERT_EQ(out.entries.size(), 3u);
        expect_late_entry(out.entries[1]);
        EXPECT_EQ(seqs(out.entries), (std::vector<std::uint64_t>{0, 1, 2}));
        EXPECT_EQ(ranges(out.entries)[2], lines_range(lines, 5, 5));
    }
    {
        SCOPED_TRACE("after another indexer's finish");
        LineIndexer indexer = make(builtin("java_log"));
        indexer.follow_finished_entry(ms("2024-03-15T10:22:33.789Z"));
        LineIndexOutput out;
        push_from(indexer, 1, 5, out);
        indexer.finish(out);
        ASSERT_EQ(out.entries.size(), 1u);
        expect_late_entry(out.entries[0]);
    }
    {
        SCOPED_TRACE("before the first entry");
        const std::int64_t before = types::Timestamp::now().to_millis();
        LineIndexer indexer = make(builtin("java_log"));
        LineIndexOutput out;
        push_from(indexer, 1, 5, out);
        EXPECT_TRUE(out.entries.empty());
        indexer.finish(out);
        ASSERT_EQ(out.entries.size(), 1u);
        EXPECT_EQ((Range{out.entries[0].start_offset, out.entries[0].end_offset}), lines_range(lines, 1, 4));
        EXPECT_EQ(out.entries[0].level, LogLevel::Unknown);
        EXPECT_GE(out.entries[0].timestamp_ms, before);
        EXPECT_LE(out.entries[0].timestamp_ms, types::Timestamp::now().to_millis());
    }
}

TEST_F(LineIndexerTest, SharedCounterNumbersEntriesAcrossIndexers) {
    counter->store(100);
    const base::Uuid other_id = *base::Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    LineIndexer first = make(builtin("json_generic"));
    LineIndexer second(other_id, counter, std::nullopt, builtin("json_generic"));
    std::vector<IndexEntry> entries;
    for (int i = 0; i < 2; ++i) {
        for (LineIndexer* indexer : {&first, &second}) {
            auto out = indexer->push_line(0, "{\"msg\":\"x\"}\n", std::nullopt, std::nullopt);
            ASSERT_EQ(out.entries.size(), 1u);
            entries.push_back(out.entries[0]);
        }
    }
    EXPECT_EQ(seqs(entries), (std::vector<std::uint64_t>{100, 101, 102, 103}));
    EXPECT_EQ(entries[0].source_id, source_id);
    EXPECT_EQ(entries[1].source_id, other_id);
    EXPECT_EQ(counter->load(), 104u);
}

// --- continuation shapes -------------------------------------------------------------------------

// --- pieces of a file indexed apart -------------------------------------------------------------

// A piece's leading lines whose outcome depends on an entry pending before the piece are passed
// over, up to the first line that starts or ends an entry whatever came before.
TEST_F(LineIndexerTest, PieceIndexerPassesOverLeadingLinesThatMayJoinAnEarlierEntry) {
    const std::string trace = "    at com.example.Worker.run(Worker.java:17)\n";
    struct Case {
        const char* name;
        const char* format;
        std::string text;
        std::optional<std::size_t> first_independent;  // line index
        bool file = false;  // a file's lines (a text line without a time takes the time before it)
    };
    const Case cases[] = {
        {"plain-text trace, then a timestamped line", "plaintext",
         trace + "\n" + trace + "2024-03-01 12:00:00 next\n", 3},
        {"plain-text line with a time and a code frame", "plaintext",
         "2024-03-01 12:00:00 12 | x = 1;\n2024-03-01 12:00:01 next\n", 1},
        {"plain-text line without a time", "plaintext", "worker crashed\n" + trace, 0},
        {"only trace lines", "plaintext", trace + trace, std::nullopt},
        {"multi-line lines that start no entry", "java_log",
         "java.lang.IllegalStateException: boom\n" + trace + "2024-03-01 12:00:00 INFO main - up\n", 2},
        {"multi-line line that begins with a time", "java_log",
         "java.lang.IllegalStateException: boom\n2024-03-01 12:00:00 [worker-1] restarted\n" + trace, 1},
        {"json line", "json_generic", "{\"msg\":\"a\"}\n", 0},
        {"json line that does not parse", "json_generic", "not json\n{\"msg\":\"a\"}\n", 1},
        {"a file's plain-text lines without a time", "plaintext",
         "panic: boom\ngoroutine 1 [running]:\n2024-03-01 12:00:00 next\n", 2, true},
        {"a file's plain-text line with a time", "plaintext", "2024-03-01 12:00:00 next\npanic: boom\n", 0, true},
        {"syslog's indented lines", "syslog",
         "\tASL Module \"com.example.sched\" claims selected messages.\nMar 15 10:22:31 host app[1]: started\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = lines_of(c.text);
        LineIndexer indexer = make(builtin(c.format), c.file ? std::optional<std::string>("app.log") : std::nullopt);
        indexer.pass_over_leading_continuations();
        auto out = feed(indexer, c.text, Mode::stream);
        std::optional<std::uint64_t> expected;
        if (c.first_independent) expected = lines_range(lines, *c.first_independent, *c.first_independent).first;
        EXPECT_EQ(indexer.first_independent_line(), expected);
        // Nothing of the lines passed over is indexed.
        for (const auto& e : out.entries) EXPECT_GE(e.start_offset, expected.value_or(UINT64_MAX));
    }
}

// An entry taken out of one indexer and continued by another grows as it would have in one.
TEST_F(LineIndexerTest, ContinuedEntryGrowsAsInOneIndexer) {
    const std::string text = "2024-03-01 12:00:00 worker crashed\n    at a(A.java:1)\n    at b(B.java:2)\n"
                             "2024-03-01 12:00:01 restarted\n";
    const auto lines = lines_of(text);
    LineIndexer whole = make(builtin("plaintext"));
    const auto expected = feed(whole, text, Mode::stream);

    LineIndexer first = make(builtin("plaintext"));
    LineIndexOutput out;
    first.push_line(0, lines[0], std::nullopt, std::nullopt, out);
    first.push_line(lines[0].size(), lines[1], std::nullopt, std::nullopt, out);
    auto pending = first.take_pending();
    ASSERT_TRUE(pending);
    EXPECT_FALSE(first.take_pending());
    EXPECT_TRUE(first.finish().entries.empty());

    LineIndexer second = make(builtin("plaintext"));
    second.continue_entry(*pending);
    std::uint64_t offset = lines[0].size() + lines[1].size();
    for (std::size_t i = 2; i < lines.size(); offset += lines[i].size(), ++i) {
        second.push_line(offset, lines[i], std::nullopt, std::nullopt, out);
    }
    second.finish(out);
    ASSERT_EQ(out.entries.size(), expected.entries.size());
    EXPECT_EQ(ranges(out.entries), ranges(expected.entries));
    EXPECT_EQ(out.entries[0].signature, expected.entries[0].signature);
    EXPECT_EQ(out.entries[0].timestamp_ms, expected.entries[0].timestamp_ms);
}

TEST(Continuation, ShapesOfContinuationLines) {
    struct Case {
        const char* message;
        bool continues;
    };
    const Case cases[] = {
        {"    at com.example.Worker.run(Worker.java:17)", true},
        {"\tat async Promise.all (index 0)", true},
        {"at com.example.Worker.run()", false},  // a frame needs its indent
        {"    attempt 2", false},
        {"  12 | const x = 1;", true},
        {"12 |", true},
        {"12| const x", false},
        {"    |     ^^^", true},
        {"|^", true},
        {"| no caret", false},
        {"Plugin: vite:esbuild", true},
        {"  File: /src/app.ts:3:7", true},
        {"File: /src/app.ts:3:7", true},
        {"Plugins: none", false},
        {"File:/src/app.ts", false},
        {"> 12 | const x = 1;", true},
        {"  >12 | x", true},
        {">> 12 | x", false},
        {"\x1b[31m    at com.example.Worker.run()\x1b[0m", true},
        {"\x1b[1m\x1b[31m12\x1b[0m | x", true},
        {"\x1b[?25l    at x", false},  // not a colour escape: it stays and hides the indent
        {"", false},
        {"Error: boom", false},
    };
    std::string scratch;
    for (const auto& c : cases) {
        EXPECT_EQ(looks_like_continuation(c.message, scratch), c.continues) << ::testing::PrintToString(c.message);
    }
}

}  // namespace
}  // namespace trawlex::ingest
