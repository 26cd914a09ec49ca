/*
 * Reads entries back through EntryReader from real files. The fixture's push writes the text to a
 * source's file and puts its byte range, time and level into the shared index; the reader looks
 * entries up there and parses the bytes they point at. Both hold the same index, so a test can
 * change a filter, the next seq or a file's size between push and read. The time and level given
 * to push need not agree with the text, which lets the tests show which of the two a result is
 * taken from.
 */
#include "entries/entry_reader.hpp"

#include "base/os_error.hpp"
#include "entries_test_util.hpp"
#include "types/records_json.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace trawlex::entries {
namespace {

using entries_test::builtin;
using types::LogLevel;

std::vector<std::uint64_t> seqs_of(const std::vector<types::DisplayEntry>& rows) {
    std::vector<std::uint64_t> out;
    for (const auto& r : rows) out.push_back(r.seq);
    return out;
}

std::vector<std::string> messages_of(const std::vector<types::DisplayEntry>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.message);
    return out;
}

class EntryReaderTest : public entries_test::IndexFixture {
protected:
    // Built on the fixture's own index. Base members are initialized first, so the pointer is
    // already set here.
    EntryReader reader{shared};
};

TEST_F(EntryReaderTest, DisplayWindowFollowsTheActiveViewInTimeOrder) {
    auto s = add_source(1, builtin("env_logger"));
    push(s, "[INFO  app] c\n", 30);
    push(s, "[INFO  app] a\n", 10);
    push(s, "[ERROR app] b\n", 20, LogLevel::Error);
    // The entries were pushed as c, a, b with times 30, 10, 20, so time and not arrival gives a,
    // b, c. The arguments are an offset and a count: (1, 1) is b alone, and an offset equal to the
    // number of rows gives an empty window, not an error.
    EXPECT_EQ(messages_of(reader.display_window(0, 10).value()), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(messages_of(reader.display_window(1, 1).value()), (std::vector<std::string>{"b"}));
    EXPECT_TRUE(reader.display_window(3, 10).value().empty());
    // The empty source set puts no limit on sources. Offsets then count within the filtered view,
    // so b moves to offset 0.
    shared->lock()->set_filter({LogLevel::Error}, {});
    EXPECT_EQ(messages_of(reader.display_window(0, 10).value()), (std::vector<std::string>{"b"}));
}

TEST_F(EntryReaderTest, BySeqsInRequestOrder) {
    auto s = add_source(1, builtin("env_logger"));
    for (int i = 0; i < 6; ++i) push(s, "[INFO  app] m" + std::to_string(i) + "\n", i);
    // The unknown seq 99 is skipped without a placeholder, and the repeated 3 gives its row twice.
    // A caller therefore cannot pair rows with requested seqs by position.
    const std::uint64_t seqs[] = {5, 3, 99, 3};
    const auto rows = reader.by_seqs(seqs).value();
    EXPECT_EQ(seqs_of(rows), (std::vector<std::uint64_t>{5, 3, 3}));
    EXPECT_EQ(messages_of(rows), (std::vector<std::string>{"m5", "m3", "m3"}));
}

TEST_F(EntryReaderTest, EntryDetailOfAFoldedEntry) {
    auto s = add_source(1, builtin("env_logger"));
    push(s, "[2024-03-15T10:22:30Z INFO  app] start\n");
    // The stored timestamp and level are the source's; the detail shows the parsed level and the
    // stored time, as the row does.
    const auto e = push(s, "[2024-03-15T10:22:31Z ERROR app] boom\n  at a()\n  at b()\n", 1, LogLevel::Info);
    auto detail = reader.entry_detail(e.seq);
    ASSERT_TRUE(detail.ok()) << detail.error().message;
    EXPECT_EQ(detail->seq, e.seq);
    EXPECT_EQ(detail->source_id, s.id);
    EXPECT_EQ(detail->level, LogLevel::Error);
    EXPECT_EQ(detail->timestamp.to_millis(), 1);
    // Only the newline at the end goes. Inner newlines and the indent of the folded lines stay, in
    // the message and in the raw text alike.
    EXPECT_EQ(detail->message, "boom\n  at a()\n  at b()");
    EXPECT_EQ(detail->raw, "[2024-03-15T10:22:31Z ERROR app] boom\n  at a()\n  at b()");

    const auto row = reader.by_seqs(std::vector<std::uint64_t>{e.seq}).value();
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0].message, detail->message);
    // The row keeps the level stored in the index, where the detail above shows the parsed Error.
    // Message and time agree between the two.
    EXPECT_EQ(row[0].level, LogLevel::Info);
    EXPECT_EQ(row[0].timestamp_ms, 1);
}

// The index holds the one time of an entry: a line without time text, or with one whose year
// only its source's reference gave, reads back with it every time.
TEST_F(EntryReaderTest, EntryDetailShowsTheIndexTimeEveryTime) {
    auto plain = add_source(1, builtin("plaintext"));
    auto syslog = add_source(2, builtin("syslog"));
    auto env = add_source(3, builtin("env_logger"));
    struct Case {
        types::IndexEntry entry;
        std::string time;
    };
    // 1234 ms is 1.234 s after the epoch. The syslog text has no year, so 2024 can only come from
    // the index. In the last case the text's .123456 lies in the stored millisecond 123, so the
    // finer digits are kept.
    const Case cases[] = {
        {push(plain, "no time here\n", 1234), "1970-01-01T00:00:01.234Z"},
        {push(syslog, "Mar 15 10:22:31 web-1 sshd[2314]: accepted\n", 1710498151000), "2024-03-15T10:22:31Z"},
        // A parsed time of the index's millisecond keeps its finer digits.
        {push(env, "[2024-03-15T10:22:31.123456Z INFO  app] fine\n", 1710498151123), "2024-03-15T10:22:31.123456Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        // The second read must match the first, so a read may not leave anything behind that
        // shifts the time of a later one.
        for (int read = 0; read < 2; ++read) {
            auto detail = reader.entry_detail(c.entry.seq);
            ASSERT_TRUE(detail.ok()) << detail.error().message;
            EXPECT_EQ(types::format_rfc3339(detail->timestamp), c.time);
        }
    }
}

TEST_F(EntryReaderTest, EntryDetailErrors) {
    auto ok = add_source(1, builtin("env_logger"));
    auto gone = add_source(2, builtin("env_logger"));
    auto cut = add_source(3, builtin("env_logger"));
    const auto good = push(ok, "[INFO  app] fine\n");
    const auto deleted = push(gone, "[INFO  app] deleted\n");
    push(cut, "[INFO  app] kept\n");
    const auto truncated = push(cut, "[INFO  app] cut away\n");
    // Pushed straight into the index without add_source, so no path is registered for its source.
    // Seq 50 keeps it clear of the few seqs that push has handed out.
    types::IndexEntry no_path;
    no_path.source_id = entries_test::source_id(4);
    no_path.seq = 50;
    shared->lock()->push(no_path);
    // The files change only after indexing, so the index still points at bytes that are gone. The
    // third file is cut to where its second entry starts: the first line is 17 bytes long, so the
    // entry at offset 17 has nothing left to read.
    std::filesystem::remove(gone.path);
    std::filesystem::resize_file(cut.path, truncated.start_offset);

    EXPECT_TRUE(reader.entry_detail(good.seq).ok());
    struct Case {
        std::uint64_t seq;
        std::string error;
    };
    // A deleted file gives the system's error text, while a range past the end of an existing file
    // counts as a line that could not be parsed.
    const Case cases[] = {
        {12345, "entry with seq 12345 not found"},
        {50, "source path not found"},
        {deleted.seq, base::os_error_text(ENOENT)},
        {truncated.seq, "failed to parse line at offset " + std::to_string(truncated.start_offset)},
    };
    for (const auto& c : cases) {
        auto detail = reader.entry_detail(c.seq);
        ASSERT_FALSE(detail.ok()) << c.seq;
        EXPECT_EQ(detail.error().message, c.error);
    }
}

TEST_F(EntryReaderTest, LookupsFindEntriesOfInterleavedBatches) {
    auto a = add_source(1, builtin("env_logger"));
    auto b = add_source(2, builtin("env_logger"));
    // Later seqs of one source appended before earlier seqs of the other.
    next_seq = 10;
    push(a, "[INFO  app] a10\n", 1);
    push(a, "[INFO  app] a11\n", 2);
    next_seq = 0;
    push(b, "[INFO  app] b0\n", 3);
    push(b, "[INFO  app] b1\n", 4);
    next_seq = 12;
    push(a, "[INFO  app] a12\n", 5);
    for (std::uint64_t seq : {10, 11, 0, 1, 12}) {
        auto detail = reader.entry_detail(seq);
        ASSERT_TRUE(detail.ok()) << seq << ": " << detail.error().message;
        EXPECT_EQ(detail->seq, seq);
    }
    // Entries 10 and 11 were pushed before 0 but belong to the other source, so nothing comes
    // before the match. After it comes b1 only.
    const std::uint64_t match[] = {0};
    const auto ctx = reader.context_for_seqs(match, 5, 5).value();
    ASSERT_EQ(ctx.size(), 1u);
    EXPECT_TRUE(ctx[0].before.empty());
    EXPECT_EQ(messages_of(ctx[0].after), (std::vector<std::string>{"b1"}));
}

TEST_F(EntryReaderTest, ContextSkipsOtherSourcesAndIgnoresFilters) {
    auto a = add_source(1, builtin("env_logger"));
    auto b = add_source(2, builtin("env_logger"));
    push(a, "[INFO  app] a0\n", 0);                      // 0
    push(b, "[INFO  app] b0\n", 1);                      // 1
    push(a, "[DEBUG app] a1\n", 2, LogLevel::Debug);     // 2
    push(b, "[INFO  app] b1\n", 3);                      // 3
    push(a, "[INFO  app] a2\n", 4);                      // 4 (match)
    push(b, "[INFO  app] b2\n", 5);                      // 5
    push(a, "[DEBUG app] a3\n", 6, LogLevel::Debug);     // 6
    push(a, "[INFO  app] a4\n", 7);                      // 7
    // Hide the debug entries and source b: context ignores views.
    shared->lock()->set_filter({LogLevel::Info}, {a.id});

    // Unlike by_seqs, this keeps one result for each requested seq: the unknown 77 gets an empty
    // one in its place, and the repeated 4 gets a second, equal one. Seq 3 belongs to the hidden
    // source and still has its neighbours.
    const std::uint64_t seqs[] = {4, 77, 3, 4};
    const auto results = reader.context_for_seqs(seqs, 1, 5).value();
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].match_seq, 4u);
    // One entry before means the nearest one of the same source, so a1 and not a0, although the
    // filter hides a1. Five were asked for after the match, but the source has only two more.
    EXPECT_EQ(messages_of(results[0].before), (std::vector<std::string>{"a1"}));
    EXPECT_EQ(messages_of(results[0].after), (std::vector<std::string>{"a3", "a4"}));
    EXPECT_EQ(results[0].before[0].level, LogLevel::Debug);
    EXPECT_EQ(results[1].match_seq, 77u);
    EXPECT_TRUE(results[1].before.empty());
    EXPECT_TRUE(results[1].after.empty());
    EXPECT_EQ(messages_of(results[2].before), (std::vector<std::string>{"b0"}));
    EXPECT_EQ(messages_of(results[2].after), (std::vector<std::string>{"b2"}));
    EXPECT_EQ(results[3], results[0]);

    // Five before are asked for and only a0 exists, so the side is simply shorter. A count of zero
    // leaves its side empty.
    const auto wide = reader.context_for_seqs(std::vector<std::uint64_t>{2}, 5, 0).value();
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_EQ(messages_of(wide[0].before), (std::vector<std::string>{"a0"}));
    EXPECT_TRUE(wide[0].after.empty());
}

TEST_F(EntryReaderTest, FieldsForTheFirst500Seqs) {
    auto s = add_source(1, builtin("json_generic"));
    for (int i = 0; i < 600; ++i) {
        std::string line = R"({"msg":"m)" + std::to_string(i) + R"(","n":)" + std::to_string(i);
        if (i % 2 == 0) line += R"(,"even":true,"obj":{"k":[1,null]})";
        push(s, line + "}\n", i);
    }
    std::vector<std::uint64_t> seqs;
    for (std::uint64_t i = 0; i < 600; ++i) seqs.push_back(i);
    // The unknown seq sits inside the first 500 requested and uses up a place. Those 500 are 0, 1,
    // 999 and then 2 to 498, which leaves 499 results ending at seq 498.
    seqs.insert(seqs.begin() + 2, 999);  // unknown: no element
    // The repeated "n" must appear once in the result, "missing" is left out instead of being
    // given as null, and "N" does not match "n" because names are case-sensitive.
    const std::vector<std::string> fields = {"n", "even", "obj", "n", "missing", "N"};

    const auto values = reader.fields_for(seqs, fields).value();
    ASSERT_EQ(values.size(), 499u);
    EXPECT_EQ(values[0].seq, 0u);
    EXPECT_EQ(values.back().seq, 498u);
    EXPECT_EQ(types::to_json(values[0]), R"({"seq":0,"values":{"n":0,"even":true,"obj":{"k":[1,null]}}})");
    EXPECT_EQ(types::to_json(values[1]), R"({"seq":1,"values":{"n":1}})");
}

// An entry the format does not parse is read as its text, which has no fields; one whose text is
// gone is left out.
TEST_F(EntryReaderTest, FieldsForLeavesOutUnreadableEntries) {
    auto s = add_source(1, builtin("json_generic"));
    push(s, "{\"a\":1}\n");
    push(s, "[not an object]\n");
    const auto cut = push(s, "{\"a\":2}\n");
    std::filesystem::resize_file(s.path, cut.start_offset);
    // Asked for as 2, 1, 0, the results keep that order without the cut entry. The unparsed line
    // still has an element, with no values in it.
    const auto values = reader.fields_for(std::vector<std::uint64_t>{2, 1, 0}, std::vector<std::string>{"a"}).value();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].seq, 1u);
    EXPECT_TRUE(values[0].values.empty());
    EXPECT_EQ(values[1].seq, 0u);
}

TEST_F(EntryReaderTest, AvailableFieldsSortedByteWise) {
    // An empty index is no error; it just has no field names.
    EXPECT_TRUE(reader.available_fields().value().empty());
    auto s = add_source(1, builtin("json_generic"));
    push(s, "{\"zeta\":1,\"Alpha\":2,\"ab\":3}\n", 1);
    push(s, "{\"a\":1,\"\xC3\xA9t\xC3\xA9\":2,\"ab\":4}\n", 2);
    const auto names = reader.available_fields().value();
    // Byte order puts "Alpha" (0x41) before "a" (0x61), and the accented name, whose first byte is
    // 0xC3, after "zeta". "ab" occurs in both entries and is listed once.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "a", "ab", "zeta", "\xC3\xA9t\xC3\xA9"}));
}

TEST_F(EntryReaderTest, AvailableFieldsReadsOnlyTheLast500OfTheView) {
    auto s = add_source(1, builtin("json_generic"));
    push(s, "{\"old\":1}\n", 0);
    // With the old entry this makes 501, so the last 500 are those at times 1 to 500 and the one
    // at time 0 is just out of reach.
    for (int i = 1; i <= 500; ++i) push(s, "{\"recent\":1}\n", i);
    EXPECT_EQ(reader.available_fields().value(), (std::vector<std::string>{"recent"}));
    // The view decides which are last: hide the newest and the old one comes back in reach.
    shared->lock()->set_timestamp_filter(std::nullopt, 499);
    EXPECT_EQ(reader.available_fields().value(), (std::vector<std::string>{"old", "recent"}));
}

TEST(EntryRecordsJson, ContextResult) {
    // Pins the JSON shape that readers of a context result depend on: camel-case keys, a negative
    // time written as a plain number, an unset source id as the nil UUID, and an empty side as []
    // instead of a missing key.
    ContextResult r;
    r.match_seq = 3;
    types::DisplayEntry row;
    row.seq = 2;
    row.timestamp_ms = -1;
    row.level = LogLevel::Warn;
    row.message = "m";
    r.before.push_back(row);
    EXPECT_EQ(types::to_json(r), R"({"matchSeq":3,"before":[{"seq":2,"timestampMs":-1,"level":"Warn","message":"m",)"
                                 R"("sourceId":"00000000-0000-0000-0000-000000000000"}],"after":[]})");
    EXPECT_EQ(types::to_json(std::vector<ContextResult>{}), "[]");
}

}  // namespace
}  // namespace trawlex::entries
