// The initial read in chunks against the same read in one pass: both must give the same entries
// (ranges, sequence numbers, signatures, levels, timestamps) and the same messages, whatever the
// chunk size, also where chunk edges fall inside folded entries and long lines.

#include "sources/file/file_source.hpp"

#include "base/json_reader.hpp"
#include "formats/builtin.hpp"
#include "formats/registry.hpp"
#include "line_generators.hpp"
#include "runtime/recording_channel.hpp"
#include "runtime/runtime.hpp"
#include "sources/streamed_test_support.hpp"
#include "support/temp_dir.hpp"
#include "types/timestamp.hpp"

#include "support/unparsed_line_samples.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace trawlex::sources::file {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct ReadOutcome {
    std::vector<types::IndexEntry> entries;
    std::vector<std::string> messages;  // the source id written as "<id>"
    std::uint64_t tail_offset = 0;
    // Entries of lines without a time are stamped with the time of their parse, within these.
    std::int64_t started_ms = 0;
    std::int64_t ended_ms = 0;
};

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

InitialReadOptions one_pass() {
    InitialReadOptions options;
    options.parallel = false;
    return options;
}

InitialReadOptions in_chunks(std::uint64_t chunk_bytes, std::size_t workers) {
    InitialReadOptions options;
    options.chunk_bytes = chunk_bytes;
    options.workers = workers;
    return options;
}

// Runs the initial read of `path` alone, with its own index and a counter from 0, so that the
// sequence numbers of two reads compare. `counter` may be shared with a test's other numbering.
ReadOutcome read_initial(const fs::path& path, const InitialReadOptions& options,
                         std::shared_ptr<ingest::SeqCounter> counter = std::make_shared<ingest::SeqCounter>(0)) {
    ReadOutcome outcome;
    const base::Uuid id = base::Uuid::random_v4();
    ::trawlex::runtime::Runtime rt(2);
    auto index = std::make_shared<storage::SharedIndex>();
    index->lock()->register_source_path(id, path.string());
    auto channel = std::make_shared<::trawlex::runtime::RecordingChannel>();
    FileTask task(id, path.string(), channel, index, std::move(counter), rt.pool());
    task.initial_read = options;

    outcome.started_ms = types::Timestamp::now().to_millis();
    auto done = testing::start(rt, load_initial_content(task));
    if (done.wait_for(120s) != std::future_status::ready) {
        ADD_FAILURE() << "the initial read did not end";
        std::abort();  // the task still uses what this frame owns
    }
    outcome.ended_ms = types::Timestamp::now().to_millis();
    auto result = done.get();
    EXPECT_TRUE(result.ok()) << result.error().message;
    rt.stop_and_join();
    entries::file_generations().forget(id);

    outcome.entries = index->lock()->entries_for_source(id, UINT64_MAX);
    for (const auto& e : outcome.entries) EXPECT_EQ(e.source_id, id);
    const std::string id_text = id.to_string();
    for (std::string m : channel->messages()) {
        for (auto at = m.find(id_text); at != std::string::npos; at = m.find(id_text)) m.replace(at, id_text.size(), "<id>");
        outcome.messages.push_back(std::move(m));
    }
    outcome.tail_offset = task.current.tail_offset;
    return outcome;
}

std::string describe(const types::IndexEntry& e) {
    return fmt::format("[{}, {}) seq {} ts {} sig {:016x} level {}", e.start_offset, e.end_offset, e.seq, e.timestamp_ms,
                       e.signature, static_cast<int>(e.level));
}

bool stamped_within(std::int64_t ts, const ReadOutcome& o) { return ts >= o.started_ms && ts <= o.ended_ms; }

// Empty when the two reads agree; otherwise their first difference.
std::string difference(const ReadOutcome& expected, const ReadOutcome& actual) {
    if (expected.messages != actual.messages) {
        std::string text = "messages differ:";
        for (const auto& m : expected.messages) text += "\n  one pass: " + m;
        for (const auto& m : actual.messages) text += "\n  chunked:  " + m;
        return text;
    }
    if (expected.tail_offset != actual.tail_offset) {
        return fmt::format("tail offset {} against {}", expected.tail_offset, actual.tail_offset);
    }
    const std::size_t n = std::min(expected.entries.size(), actual.entries.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto& a = expected.entries[i];
        const auto& b = actual.entries[i];
        // Both stamped "now" when their line has no time of its own.
        const bool same_time = a.timestamp_ms == b.timestamp_ms ||
                               (stamped_within(a.timestamp_ms, expected) && stamped_within(b.timestamp_ms, actual));
        if (a.start_offset != b.start_offset || a.end_offset != b.end_offset || a.seq != b.seq ||
            a.signature != b.signature || a.level != b.level || !same_time) {
            return fmt::format("entry {}: one pass {}, chunked {}", i, describe(a), describe(b));
        }
    }
    if (expected.entries.size() != actual.entries.size()) {
        return fmt::format("{} entries against {}", expected.entries.size(), actual.entries.size());
    }
    return {};
}

struct Chunking {
    std::uint64_t chunk_bytes;
    std::size_t workers;
};

// From every line start being a chunk edge to chunks of many lines.
const Chunking kChunkings[] = {{1, 4}, {2, 3}, {7, 2}, {64, 4}, {200, 1}, {4096, 4}};

void expect_chunked_reads_match(const fs::path& path, const std::vector<Chunking>& chunkings) {
    const ReadOutcome reference = read_initial(path, one_pass());
    for (const auto& c : chunkings) {
        SCOPED_TRACE(fmt::format("chunks of {} bytes, {} workers", c.chunk_bytes, c.workers));
        const ReadOutcome chunked = read_initial(path, in_chunks(c.chunk_bytes, c.workers));
        EXPECT_EQ(difference(reference, chunked), "");
    }
}

void expect_chunked_reads_match(const fs::path& path) {
    expect_chunked_reads_match(path, std::vector<Chunking>(std::begin(kChunkings), std::end(kChunkings)));
}

// Entries that cover more than their first line.
std::size_t folded_entries(const fs::path& path, const ReadOutcome& read) {
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return static_cast<std::size_t>(std::count_if(read.entries.begin(), read.entries.end(), [&](const auto& e) {
        const auto newline = text.find('\n', e.start_offset);
        return newline != std::string::npos && newline + 1 < e.end_offset;
    }));
}

// Lines of one format with what folds into the entries before it, or ends them: stack traces,
// code frames, blank and white-space lines, an ANSI-coloured frame, invalid UTF-8, CRLF
// terminators, a long trace, and lines that carry a time of their own (the line's own, and
// another).
std::string with_folding_material(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        text += line + (i % 3 == 1 ? "\r\n" : "\n");
        const std::string own_time = line.substr(0, 23);
        switch (i % 8) {
            case 1:
                text += "java.lang.IllegalStateException: boom\n\tat com.example.Foo.bar(Foo.java:12)\n"
                        "    at com.example.Main.main(Main.java:3)\r\n";
                break;
            case 2: text += "\n   \n  12 | const x = 1;\n     |   ^^^\nPlugin: vite:react\nFile: /src/app.tsx\n"; break;
            case 3: text += "\x1b[31m    at worker (pool.js:1:2)\x1b[0m\n    at bad \xff\xfe bytes\n"; break;
            case 4:
                text += own_time + " 14 | return y;\n";
                text += own_time + " INFO  [main] com.example.Worker - 15 | return z;\n";
                text += "2026-01-01 01:01:01.111 INFO  [main] com.example.Worker - 16 | other time\n";
                break;
            case 5: text += "\xc3\x28 broken \xe2\x82 text\n  > 17 | call()\n"; break;
            case 6:
                for (int frame = 0; frame < 40; ++frame) text += fmt::format("\tat com.example.Deep.f{}(Deep.java:{})\n", frame, frame);
                break;
            case 7: text += "\t... 7 more\r\n\r\n"; break;
            default: break;
        }
    }
    return text;
}

// --- every generator ---------------------------------------------------------------------------

class ChunkedReadOfGeneratedLines : public ::testing::TestWithParam<const char*> {};

TEST_P(ChunkedReadOfGeneratedLines, GivesTheEntriesOfOnePass) {
    trawlex::testing::TempDir dir;
    const fs::path path = dir / "app.log";
    write_file(path, with_folding_material(bench::generate_lines(GetParam(), 60, 7)));
    expect_chunked_reads_match(path);
}

INSTANTIATE_TEST_SUITE_P(Generators, ChunkedReadOfGeneratedLines,
                         ::testing::Values("json_generic", "logfmt", "java_log", "access_log", "syslog", "plaintext"),
                         [](const auto& info) { return std::string(info.param); });

// The material folds into entries of the text formats, so chunk edges fall inside them.
TEST(ChunkedRead, FoldsAtChunkEdgesWhereOnePassFolds) {
    trawlex::testing::TempDir dir;
    // Plain text folds only indented frames; a multi-line format every line that starts no entry.
    for (const auto& [format, folded] : {std::pair{"java_log", 50u}, std::pair{"plaintext", 5u}}) {
        SCOPED_TRACE(format);
        const fs::path path = dir / fmt::format("{}.log", format);
        write_file(path, with_folding_material(bench::generate_lines(format, 60, 7)));
        const ReadOutcome chunked = read_initial(path, in_chunks(1, 4));
        EXPECT_GE(folded_entries(path, chunked), folded);
        EXPECT_EQ(difference(read_initial(path, one_pass()), chunked), "");
    }
}

// --- the compiled-in samples ---------------------------------------------------------------------

// The "sample" lines of a compiled-in definition.
std::vector<std::string> sample_lines(std::string_view name) {
    std::vector<std::string> lines;
    for (const auto& text : formats::builtin::builtin_texts()) {
        if (text.name != name) continue;
        auto json = base::parse_json(text.json);
        if (!json) throw std::logic_error("a compiled-in definition does not read");
        const auto* samples = json->find(text.name)->find("sample");
        for (const auto& sample : samples->as_array()) lines.push_back(sample.find("line")->as_string());
    }
    return lines;
}

std::vector<std::string> builtin_names() {
    std::vector<std::string> names;
    for (const auto& text : formats::builtin::builtin_texts()) names.emplace_back(text.name);
    return names;
}

class ChunkedReadOfSamples : public ::testing::TestWithParam<std::string> {};

TEST_P(ChunkedReadOfSamples, GivesTheEntriesOfOnePass) {
    const auto samples = sample_lines(GetParam());
    ASSERT_FALSE(samples.empty());
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < 24; ++i) lines.push_back(samples[i % samples.size()]);
    trawlex::testing::TempDir dir;
    // Named so that the definitions with file-name patterns take the file.
    const fs::path path = dir / (GetParam() + ".log");
    write_file(path, with_folding_material(lines));
    expect_chunked_reads_match(path, {{1, 4}, {13, 2}, {200, 3}});
}

INSTANTIATE_TEST_SUITE_P(CompiledIn, ChunkedReadOfSamples, ::testing::ValuesIn(builtin_names()),
                         [](const auto& info) { return info.param; });

// --- shapes of files -----------------------------------------------------------------------------

struct ShapeCase {
    const char* name;
    std::string text;
};

void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.name; }

std::string json_lines(std::size_t count, std::string_view eol = "\n") {
    std::string text;
    for (const auto& line : bench::generate_lines("json_generic", count, 3)) text += line + std::string(eol);
    return text;
}

class ChunkedReadOfShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ChunkedReadOfShapes, GivesTheEntriesOfOnePass) {
    trawlex::testing::TempDir dir;
    const fs::path path = dir / "app.log";
    write_file(path, GetParam().text);
    expect_chunked_reads_match(path, {{1, 4}, {5, 2}, {300, 4}, {std::uint64_t{4} << 20, 4}});
}

std::string without_last_line_feed(std::string text) {
    text.pop_back();
    return text;
}

std::string repeated(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ChunkedReadOfShapes,
    ::testing::Values(ShapeCase{"FewerLinesThanDetectionTakes", json_lines(5)},
                      // Detected only by the end of the read, from the lines buffered before the blank ones.
                      ShapeCase{"LastLinesBlank", json_lines(3) + "\n  \n\n"},
                      ShapeCase{"OnlyBlankLines", "\n\n   \n\r\n"},
                      ShapeCase{"LastLineUnterminated", without_last_line_feed(json_lines(60))},
                      ShapeCase{"CarriageReturnLineFeeds", json_lines(60, "\r\n")},
                      ShapeCase{"BlankLinesBeforeTheFirstLine", std::string(5000, '\n') + json_lines(40)},
                      // A multi-line entry that spans every chunk: the joins carry it along.
                      ShapeCase{"OneEntryOfManyLines",
                                "2026-03-15 10:00:00.000 ERROR [main] com.example.App - failed\n" +
                                    [] {
                                        std::string frames;
                                        for (int i = 0; i < 400; ++i) frames += fmt::format("\tat f{}(A.java:{})\n", i, i);
                                        return frames;
                                    }()},
                      // Lines the format does not parse, wherever the chunks' edges fall among them.
                      ShapeCase{"JsonWithPanics", "panic: early\n" + json_lines(20) +
                                                      repeated(trawlex::testing::samples::kJsonWithPanic, 30)},
                      ShapeCase{"SyslogWithIndentedLines",
                                "\tbefore any entry\n" + repeated(trawlex::testing::samples::kSyslogWithIndentedLines, 40)},
                      // Text lines without a time take the time before them, the first ones the first time.
                      ShapeCase{"PlainStacks",
                                trawlex::testing::samples::kW3cHeaderRows +
                                    repeated(std::string(trawlex::testing::samples::kPlainGoStack) +
                                                 trawlex::testing::samples::kPlainNodeStack + trawlex::testing::samples::kPlainPhpStack,
                                             20)},
                      ShapeCase{"NoTimeAtAll", repeated("starting\nready\n  listening on :8080\n", 200)}),
    [](const auto& info) { return std::string(info.param.name); });

// A line longer than the 16 MiB cut: its pieces are entries, where the cut falls within chunks
// and where it falls within the first lines that detect the format.
TEST(ChunkedRead, LongLinesAreCutAsInOnePass) {
    constexpr std::size_t kLong = (std::size_t{16} << 20) + 300'000;
    trawlex::testing::TempDir dir;
    struct Case {
        const char* name;
        std::string text;
    };
    std::string lines;
    for (const auto& line : bench::generate_lines("java_log", 30, 5)) lines += line + "\n\tat f(A.java:1)\n";
    const Case cases[] = {
        {"WithinTheChunks", lines + std::string(kLong, 'a') + "\n" + lines},
        {"WithinDetection", std::string(kLong, 'b') + "\n" + lines},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / "app.log";
        write_file(path, c.text);
        expect_chunked_reads_match(path, {{std::uint64_t{1} << 20, 4}, {std::uint64_t{7} << 20, 2}});
    }
}

// Multi-line JSON and logfmt definitions of the user's: lines that do not begin an entry join
// the one before, across chunk edges.
TEST(ChunkedRead, UserMultiLineFormatsFoldAsInOnePass) {
    trawlex::testing::TempDir dir;
    const fs::path formats_dir = dir / "formats";
    fs::create_directories(formats_dir);
    write_file(formats_dir / "json_lines.json",
               R"({"json_lines": {"file-type": "json", "multiline": true, "file-pattern": "\\.jlog$"}})");
    write_file(formats_dir / "kv_lines.json",
               R"({"kv_lines": {"file-type": "logfmt", "multiline": true, "file-pattern": "\\.klog$"}})");
    formats::registry::init(formats_dir);

    std::string json_text;
    std::string logfmt_text;
    const auto json = bench::generate_lines("json_generic", 50, 9);
    const auto logfmt = bench::generate_lines("logfmt", 50, 9);
    for (std::size_t i = 0; i < json.size(); ++i) {
        json_text += json[i] + "\n";
        logfmt_text += logfmt[i] + "\n";
        const char* extra = i % 3 == 0 ? "  panic: index out of range\n\n  goroutine 1 [running]\n"
                          : i % 3 == 1 ? "{broken\n  orphan line\n"
                                       : "";
        json_text += extra;
        logfmt_text += extra;
    }
    for (const auto& [name, text] : {std::pair{"app.jlog", json_text}, std::pair{"app.klog", logfmt_text}}) {
        SCOPED_TRACE(name);
        const fs::path path = dir / name;
        write_file(path, text);
        const ReadOutcome chunked = read_initial(path, in_chunks(3, 4));
        EXPECT_GE(folded_entries(path, chunked), 10u);
        expect_chunked_reads_match(path, {{1, 4}, {3, 4}, {150, 2}});
    }
}

// Other sources take numbers from the same counter meanwhile: a file's entries still have
// increasing numbers in file order.
TEST(ChunkedRead, SequenceNumbersFollowTheFileWhileOtherSourcesNumber) {
    trawlex::testing::TempDir dir;
    const fs::path path = dir / "app.log";
    write_file(path, with_folding_material(bench::generate_lines("java_log", 400, 11)));
    auto counter = std::make_shared<ingest::SeqCounter>(0);
    std::atomic<bool> done{false};
    std::thread other([&] {
        while (!done.load()) counter->fetch_add(1);
    });
    const ReadOutcome chunked = read_initial(path, in_chunks(97, 4), counter);
    done = true;
    other.join();
    ASSERT_GT(chunked.entries.size(), 400u);
    for (std::size_t i = 1; i < chunked.entries.size(); ++i) {
        ASSERT_LT(chunked.entries[i - 1].seq, chunked.entries[i].seq) << i;
        ASSERT_LT(chunked.entries[i - 1].start_offset, chunked.entries[i].start_offset) << i;
    }
}

// --- however the read ends ------------------------------------------------------------------------

std::atomic<int> heap_give_backs{0};
void count_give_back() { heap_give_backs.fetch_add(1); }

// At the first progress report, which comes while chunks are being joined, stops the task or
// fails the send; otherwise takes every message.
class EndingChannel final : public ::trawlex::runtime::Channel {
public:
    enum class At { none, stop, fail };
    EndingChannel(At at, std::shared_ptr<std::atomic<bool>> stopped) : at_(at), stopped_(std::move(stopped)) {}

    base::Result<void> send(std::string json) override {
        if (json.find(R"("status":"active")") != std::string::npos) active = true;
        if (json.find(R"("status":"loading")") == std::string::npos || at_ == At::none) return {};
        if (at_ == At::fail) return base::make_error("the page is gone");
        stopped_->store(true);
        return {};
    }

    std::atomic<bool> active{false};

private:
    At at_;
    std::shared_ptr<std::atomic<bool>> stopped_;
};

TEST(ChunkedRead, GivesTheHeapBackHoweverItEnds) {
    trawlex::testing::TempDir dir;
    const fs::path path = dir / "app.log";
    std::string text;
    for (int i = 0; i < 120000; ++i) text += fmt::format(R"({{"level":"info","message":"line {:06}"}})", i) + "\n";
    write_file(path, text);

    using At = EndingChannel::At;
    const struct {
        const char* name;
        At at;
        bool ok;
        bool active;
    } cases[] = {{"at its end", At::none, true, true}, {"stopped", At::stop, true, false}, {"failed", At::fail, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        heap_give_backs = 0;
        const base::Uuid id = base::Uuid::random_v4();
        ::trawlex::runtime::Runtime rt(2);
        auto index = std::make_shared<storage::SharedIndex>();
        auto stopped = std::make_shared<std::atomic<bool>>(false);
        auto channel = std::make_shared<EndingChannel>(c.at, stopped);
        FileTask task(id, path.string(), channel, index, std::make_shared<ingest::SeqCounter>(0), rt.pool());
        task.stopped = stopped;
        task.initial_read = in_chunks(64 << 10, 2);
        task.initial_read.give_back_memory = count_give_back;

        auto done = testing::start(rt, load_initial_content(task));
        if (done.wait_for(120s) != std::future_status::ready) {
            ADD_FAILURE() << "the initial read did not end";
            std::abort();  // the task still uses what this frame owns
        }
        EXPECT_EQ(done.get().ok(), c.ok);
        rt.stop_and_join();
        entries::file_generations().forget(id);
        EXPECT_EQ(channel->active.load(), c.active);
        EXPECT_EQ(heap_give_backs.load(), 1);
    }
}

}  // namespace
}  // namespace trawlex::sources::file
