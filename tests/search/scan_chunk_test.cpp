// One chunk scan on its own: which lines it tests, what it reports and when it stops.

#include "entries/open_files.hpp"
#include "search/compiled_matcher.hpp"
#include "search/line_reader.hpp"
#include "search/plan.hpp"
#include "search/query_reader.hpp"
#include "search/scan_chunk.hpp"
#include "search_fixture.hpp"

#include <gtest/gtest.h>

namespace trawlex::search::engine {
namespace {

using search_test::builtin;
using search_test::text_query;

// Runs scan_chunk directly on the calling thread and checks the reports it hands back, with no
// engine, workers or sink in between. A test first writes and indexes entries with the fixture's
// add_source, may then change the file or the index, and calls scan, which plans from the index,
// compiles the query and gathers the reports in arrival order. The file is opened only during the
// scan, so changes made after indexing are what the scan meets. The helpers seqs_of and lines_of
// then reduce the reports to the matched entries and the number of entries tested.
class ScanChunkTest : public search_test::SearchTest {
protected:
    // A query that cannot be read or compiled throws with its reason, so a mistyped test query
    // fails the test instead of looking like a search without matches.
    static matcher::CompiledMatcher compile(const std::string& query) {
        auto tree = query::read_query(query);
        if (!tree) throw std::logic_error(tree.error().message);
        auto m = matcher::CompiledMatcher::compile(*tree);
        if (!m) throw std::logic_error(m.error().message);
        return std::move(*m);
    }

    // Scans all entries of the first planned source as one chunk.
    std::vector<ChunkReport> scan(const std::string& query, std::function<bool(const ChunkReport&)> accept = {},
                                  std::size_t max_line = kMaxLineKept,
                                  std::size_t max_entry = entries::kMaxEntryBytes) {
        // The lock is a temporary of this statement, so the scan below works from the plan without
        // holding the index.
        const Plan plan = plan_by_source(shared->lock()->search_snapshot());
        if (plan.sources.empty()) throw std::logic_error("nothing planned");
        // Only the front source is scanned, so a test here adds a single source; the entries of a
        // second one would be left out silently.
        const SourcePlan& source = plan.sources.front();
        std::vector<ChunkReport> reports;
        const ReportFn report = [&](ChunkReport r) {
            // accept must look at the report before the move below empties it. A refused report is
            // still recorded, so the last element can be the one that got false back.
            const bool ok = !accept || accept(r);
            reports.push_back(std::move(r));
            return ok;
        };
        auto matcher = compile(query);
        matcher.bind_format(source.format.get());  // as the engine does for each chunk
        // source.positions picks this source's entries out of plan.entries, which is why both go
        // into the chunk. The two limits default to the production constants; tests pass small
        // ones to reach the edges with short files.
        scan_chunk(source.path, ChunkItems(plan.entries, source.positions), source.format.get(), matcher, flag, report,
                   max_line, max_entry);
        return reports;
    }

    static std::vector<std::uint64_t> seqs_of(const std::vector<ChunkReport>& reports) {
        std::vector<std::uint64_t> out;
        for (const auto& r : reports) {
            // Errors and cancel reports carry no seqs and are passed over, so a test that expects
            // them has to look at the reports themselves.
            if (const auto* b = std::get_if<ChunkBatch>(&r)) out.insert(out.end(), b->seqs.begin(), b->seqs.end());
        }
        return out;
    }
    static std::uint64_t lines_of(const std::vector<ChunkReport>& reports) {
        std::uint64_t n = 0;
        for (const auto& r : reports) {
            // A batch counts only the lines since the batch before it, so the total is a sum,
            // unlike lines_scanned in the service's messages, which is a running total.
            if (const auto* b = std::get_if<ChunkBatch>(&r)) n += b->lines;
        }
        return n;
    }

    // Handed to scan_chunk as its cancel flag. scan never clears it, so a test sets it before the
    // call; each test starts with a fresh fixture and so with false.
    std::atomic<bool> flag{false};
};

TEST_F(ScanChunkTest, MissingFileGivesOneError) {
    const auto s = add_source({"one\n", "two\n"});
    // Removed after indexing, so the source is still planned and the failure comes from opening
    // the file in the scan.
    std::filesystem::remove(s.path);
    const auto reports = scan(text_query("one"));
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<ChunkError>(reports[0]));
    EXPECT_EQ(std::get<ChunkError>(reports[0]).message, "No such file or directory (os error 2)");
}

TEST_F(ScanChunkTest, ContinuationLinesAreTestedWithTheirEntry) {
    // An entry counts once, whichever of its lines holds the word.
    const auto s =
        add_source({"first entry\n  at needle.frame(x)\n  at other\n", "second needle\n", "third\n  needle\n"});
    const auto reports = scan(text_query("needle"));
    EXPECT_EQ(seqs_of(reports), s.seqs);
    // The count is of entries: the file has six physical lines but three entries.
    EXPECT_EQ(lines_of(reports), 3u);
}

TEST_F(ScanChunkTest, StackTracesAreSearchedAsWholeEntries) {
    const auto s = add_source(
        {
            "2024-03-15 10:22:31.001 INFO com.example.App - started\n",
            "2024-03-15 10:22:32.002 ERROR com.example.OrderService - order failed\n"
            "java.lang.IllegalStateException: order 42 is closed\n"
            "\tat com.example.OrderService.place(OrderService.java:88)\n"
            "Caused by: java.io.IOException: broken pipe\n"
            "\t... 2 more\n",
            "2024-03-15 10:22:33.003 WARN com.example.Cache - IllegalStateException seen\n",
            "2024-03-15 10:22:34.004 ERROR com.example.Worker - job crashed\n"
            "java.lang.IllegalStateException: queue drained\n"
            "\tat com.example.Worker.run(Worker.java:5)\n",
            "2024-03-15 10:22:35.005 INFO app.worker - lookup failed\n"
            "Traceback (most recent call last):\n"
            "  File \"worker.py\", line 3, in <module>\n"
            "    handler(level=error)\n"
            "KeyError: 'user'\n",
        },
        builtin("java_log"));
    const auto text = [](const char* value) { return text_query(value); };
    const auto regex = [](const char* pattern) {
        // The pattern goes into the JSON unescaped, so a backslash must already be valid JSON:
        // "\\t" in a case below is \t to the JSON reader, and the regex receives a real tab.
        return std::string(R"({"type":"regex","pattern":")") + pattern + R"(","flags":""})";
    };
    const auto level = [](const char* op) {
        return std::string(R"({"type":"fieldMatch","field":"level","op":")") + op + R"(","value":"error"})";
    };
    struct Case {
        std::string query;
        // Positions in the add_source list above, turned into seqs in the loop. They stand in
        // ascending order because the comparison is unsorted and one chunk reports in file order.
        std::vector<std::size_t> found;
    };
    const Case cases[] = {
        {text("IllegalStateException"), {1, 2, 3}},
        {text("caused"), {1}},
        {text("KeyError"), {4}},
        // NOT and AND are decided over the whole entry, not line by line.
        {R"({"type":"and","children":[)" + text("IllegalStateException") + R"(,{"type":"not","child":)" +
             text("Caused") + "}]}",
         {2, 3}},
        {R"({"type":"and","children":[)" + text("Traceback") + "," + text("KeyError") + "]}", {4}},
        {R"({"type":"not","child":)" + text("Traceback") + "}", {0, 1, 2, 3}},
        // Words of the first line, and the parsed first line for fields: the level of the
        // Python entry is info, whatever its lines write.
        {text("order failed"), {1}},
        {text("started"), {0}},
        {level("eq"), {1, 3}},
        {level("contains"), {1, 3}},
        {R"({"type":"not","child":)" + level("eq") + "}", {0, 2, 4}},
        // A word reads the entry's text, where only the Python entry writes "level=error".
        {text("level=error"), {4}},
        // "^" and "$" stand at each continuation line's start and end.
        {regex("^Caused by: "), {1}},
        {regex("^\\tat com[.]example[.]Worker"), {3}},
        {regex("broken pipe$"), {1}},
        {regex("^KeyError: 'user'$"), {4}},
        {regex("Traceback.*KeyError"), {}},
        {R"({"type":"regex","pattern":"keyerror","flags":"i"})", {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        std::vector<std::uint64_t> want;
        for (const std::size_t i : c.found) want.push_back(s.seqs[i]);
        const auto reports = scan(c.query);
        EXPECT_EQ(seqs_of(reports), want);
        // Five for every query, whether or not an entry matches, although the entries cover 15
        // physical lines.
        EXPECT_EQ(lines_of(reports), 5u);
    }
}

TEST_F(ScanChunkTest, OnlyTheBoundOfAnEntryIsRead) {
    // Bound 42: "near" stands before it, the last line "far" beyond it, and it cuts the line
    // between; the entry after is still found.
    const auto s = add_source({"first line\n  at near(x)\n  at crossing the bound\n  at far\n", "after far\n"});
    // The first two lines take 11 and 13 bytes, so the third starts at 24 and the bound leaves 18
    // bytes of it: "  at crossing the ". Hence "crossing the" is found and "crossing the bound" is
    // not. The last line starts at 48, so "far" is found only in the second entry.
    const std::pair<const char*, std::vector<std::uint64_t>> cases[] = {
        {"near", {s.seqs[0]}},
        {"crossing the", {s.seqs[0]}},
        {"crossing the bound", {}},
        {"far", {s.seqs[1]}},
    };
    for (const auto& [word, want] : cases) {
        const auto reports = scan(text_query(word), {}, kMaxLineKept, 42);
        EXPECT_EQ(seqs_of(reports), want) << word;
        EXPECT_EQ(lines_of(reports), 2u) << word;
    }
}

TEST_F(ScanChunkTest, AnEntryIsReadNoFurtherThanItsReadBack) {
    std::string frames;
    const std::string frame = "  at com.example.Frame.call(Frame.java:1)\n";
    while (frames.size() < entries::kMaxEntryBytes) frames += frame;
    // The frames alone fill kMaxEntryBytes, so "beyond" in the first entry lies past the limit
    // whatever the constant's value, while the second entry shows that scanning resumes at the
    // right place.
    const auto s = add_source({"big entry\n  at inside\n" + frames + "  at beyond\n", "next beyond\n"});
    EXPECT_EQ(seqs_of(scan(text_query("inside"))), (std::vector<std::uint64_t>{s.seqs[0]}));
    EXPECT_EQ(seqs_of(scan(text_query("beyond"))), (std::vector<std::uint64_t>{s.seqs[1]}));
}

TEST_F(ScanChunkTest, EntriesNotAtALineStartAreNotFound) {
    const auto s = add_source({"needle one\n", "needle two\n", "needle three\n"});
    // The file changed since indexing: the second entry now starts mid-line, the third lies
    // beyond the end.
    search_test::write_file(s.path, "needle one, longer now\nneedle\n");
    // The entries were indexed at 0, 11 and 22. In the new text byte 11 follows the comma and byte
    // 22 is the newline ending the first line; the next line starts at 23. Neither offset is a
    // line start, so the "needle" on the second line is credited to no entry, and skipped entries
    // are not counted.
    const auto reports = scan(text_query("needle"));
    EXPECT_EQ(seqs_of(reports), (std::vector<std::uint64_t>{s.seqs[0]}));
    EXPECT_EQ(lines_of(reports), 1u);
}

TEST_F(ScanChunkTest, LinesLongerThanTheBuffer) {
    const std::string big(3 * kReadBufferSize, 'x');
    // The long line is once a continuation and once a first line with the word at its very end.
    // Finding that word needs kMaxLineKept to be at least 3 * kReadBufferSize + 7.
    const auto s = add_source({"short\n" + big + "\n", big + " needle\n", "needle after\n"});
    const auto reports = scan(text_query("needle"));
    EXPECT_EQ(seqs_of(reports), (std::vector<std::uint64_t>{s.seqs[1], s.seqs[2]}));
    EXPECT_EQ(lines_of(reports), 3u);
}

TEST_F(ScanChunkTest, OnlyTheStartOfAnOverlongLineIsTested) {
    // Cap 64: the words past it are not seen, and the entries after such a line are still found.
    const std::string pad(100, 'x');
    const std::string big(3 * kReadBufferSize, 'y');
    // Entries 0 and 4 have the word within the first 64 bytes, 1 and 3 only after the padding.
    // Because big overruns the read buffer, the rest of the line must be skipped across refills to
    // find the next entry. The last entry has no line end and is tested all the same.
    const auto s = add_source({"needle " + pad + "\n", pad + " needle\n", "needle after\n", big + " needle\n",
                               "needle " + big + "\n", "needle last"});
    const auto reports = scan(text_query("needle"), {}, 64);
    EXPECT_EQ(seqs_of(reports), (std::vector<std::uint64_t>{s.seqs[0], s.seqs[2], s.seqs[4], s.seqs[5]}));
    EXPECT_EQ(lines_of(reports), 6u);
}

TEST_F(ScanChunkTest, InvalidUtf8LinesAreSearchedDecoded) {
    const auto s = add_source({"caf\xE9 needle\n", "plain\n", "\xFF\xFE\n"});
    EXPECT_EQ(seqs_of(scan(text_query("needle"))), (std::vector<std::uint64_t>{s.seqs[0]}));
    // The decoded text holds U+FFFD where the bad bytes stood.
    const std::string regex = R"({"type":"regex","pattern":"^caf\ufffd |^\ufffd\ufffd\\n","flags":""})";
    EXPECT_EQ(seqs_of(scan(regex)), (std::vector<std::uint64_t>{s.seqs[0], s.seqs[2]}));
}

TEST_F(ScanChunkTest, ByteOrderMarkAtTheFileStartIsNotTested) {
    const auto s = add_source({"\xEF\xBB\xBFneedle first\n", "needle second\n"});
    // The anchor is the point: a plain word would match with the mark still in front of it,
    // "^needle" would not.
    const std::string regex = R"({"type":"regex","pattern":"^needle","flags":""})";
    EXPECT_EQ(seqs_of(scan(regex)), (std::vector<std::uint64_t>{s.seqs[0], s.seqs[1]}));
}

TEST_F(ScanChunkTest, EntriesSharingAnOffsetAreAllTested) {
    // A file re-read from its start indexes new entries over the old offsets.
    const auto s = add_source({"needle a\n", "b\n"});
    types::IndexEntry again;
    again.source_id = s.id;
    again.start_offset = 0;
    // "needle a\n" is 9 bytes, so this entry covers the same range as the first one under a new
    // seq.
    again.end_offset = 9;
    again.seq = next_seq++;
    again.signature = signature_of("needle a");
    shared->lock()->push(again);
    const auto reports = scan(text_query("needle"));
    auto seqs = seqs_of(reports);
    // Sorted because the order of entries at one offset is not part of what is checked.
    std::sort(seqs.begin(), seqs.end());
    EXPECT_EQ(seqs, (std::vector<std::uint64_t>{s.seqs[0], again.seq}));
    EXPECT_EQ(lines_of(reports), 3u);
}

TEST_F(ScanChunkTest, StopsOnceNobodyReads) {
    add_source(search_test::numbered_lines(5000, [](std::size_t) { return true; }));
    std::size_t calls = 0;
    // The second report is refused but recorded, hence two. Without the stop, 5000 matches in
    // batches of 500 would give ten.
    const auto reports = scan(text_query("needle"), [&](const ChunkReport&) { return ++calls < 2; });
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(ScanChunkTest, CancelIsSeenEveryThousandLinesWhateverTheMatches) {
    // Every line matches, so every 500 lines a report sets the batch count back.
    add_source(search_test::numbered_lines(5000, [](std::size_t) { return true; }));
    flag = true;
    const auto reports = scan(text_query("needle"));
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(std::holds_alternative<ChunkCancelled>(reports.back()));
    // The flag is set before the scan starts, yet two batches of 500 arrive first. A check tied to
    // the batch count would never fire here, since that count restarts at 500 and cannot reach
    // 1000.
    EXPECT_EQ(lines_of(reports), 1000u);
    EXPECT_EQ(seqs_of(reports).size(), 1000u);
}

TEST_F(ScanChunkTest, ReportsTheScannedCountWithoutMatches) {
    add_source(search_test::numbered_lines(250'000, [](std::size_t) { return false; }));
    const auto reports = scan(text_query("needle"));
    // Batches without seqs still come, to carry progress: two full ones of kReportEveryLines and
    // one at the end with the remaining 50,000. The size is asserted first because the loop
    // indexes three reports.
    ASSERT_EQ(reports.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& b = std::get<ChunkBatch>(reports[i]);
        EXPECT_TRUE(b.seqs.empty());
        EXPECT_EQ(b.lines, i < 2 ? kReportEveryLines : 50'000u) << i;
    }
}

}  // namespace
}  // namespace trawlex::search::engine
