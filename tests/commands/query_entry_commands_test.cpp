/*
 * Runs the commands that read indexed entries back, from windows and lookups by seq to context,
 * fields, detail and raw text, against real log files written by the fixtures. Each fixture writes
 * its lines, opens the file as a source and waits until all are indexed, so a seq equals the
 * line's position in the file. The tests then pin down edges: ranges past the end, unknown and
 * repeated seqs, files that can't be opened, and texts cut at the row and detail bounds with the
 * omitted bytes counted.
 */
#include "commands/query_entry_commands.hpp"

#include "base/json_writer.hpp"
#include "commands/query_text_cut.hpp"
#include "types/records_json.hpp"

#include "base/os_error.hpp"
#include "entries/file_generations.hpp"
#include "entries/read_open.hpp"
#include "source_context_fixture.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <limits>

namespace trawlex::commands::query {
namespace {

using types::DisplayEntry;

// One JSON line per entry, a millisecond apart, with message "m{i}" and field user "u{i}".
std::string json_lines(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) {
        char line[160];
        // The three-digit milliseconds keep timestamps valid and ascending for i up to 999; the
        // largest file here has 600 lines.
        std::snprintf(line, sizeof line,
                      R"({"timestamp":"2024-03-15T10:00:00.%03dZ","level":"info","msg":"m%d","user":"u%d"})", i, i,
                      i);
        text += line;
        text += '\n';
    }
    return text;
}

std::vector<std::uint64_t> seqs_of(const std::vector<DisplayEntry>& rows) {
    std::vector<std::uint64_t> out;
    for (const auto& r : rows) out.push_back(r.seq);
    return out;
}

std::vector<std::string> messages_of(const std::vector<DisplayEntry>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.message);
    return out;
}

// A file source of `n` entries, fully indexed: its seqs are 0 .. n-1 in file order.
struct FileFixture : testing::ContextFixture {
    explicit FileFixture(int n = 120) {
        path = write_file("app.log", json_lines(n));
        auto opened = ctx.sources.open_file(path.string(), testing::recording_channel());
        // Throws because gtest's ASSERT macros return from the function and can't be used in a
        // constructor.
        if (!opened.ok()) throw std::runtime_error(opened.error().message);
        id = opened.value();
        const auto want = static_cast<std::uint64_t>(n);
        // Waits for the index to reach `n` entries, so no test starts on a half-indexed file.
        if (!testing::eventually([&] { return entry_count(id) == want; })) throw std::runtime_error("not indexed");
    }
    std::filesystem::path path;
    std::string id;
};

TEST(EntryCommands, DisplayWindowEdges) {
    FileFixture f;
    constexpr auto kMax64 = std::numeric_limits<std::uint64_t>::max();
    constexpr auto kMaxSize = std::numeric_limits<std::size_t>::max();
    struct Case {
        std::uint64_t from;
        std::size_t limit;
        std::uint64_t first_seq;
        std::size_t rows;
    };
    // With 120 entries, 100+100 yields only seqs 100 to 119, and 120 is the first start past the
    // end. With a 64-bit size_t, 100 + kMaxSize wraps to 99, so a plain sum would put the window's
    // end before its start. For cases without rows, first_seq isn't checked.
    const Case cases[] = {
        {0, 10, 0, 10},      {100, 100, 100, 20},     {0, 1000000, 0, 120}, {119, 1, 119, 1},
        {100, kMaxSize, 100, 20},  // from + limit overflows
        {120, 10, 0, 0},     {121, 10, 0, 0},         {0, 0, 0, 0},         {kMax64, kMaxSize, 0, 0},
    };
    for (const auto& c : cases) {
        const auto rows = f.run(get_display_window(c.from, c.limit, f.ctx)).value();
        ASSERT_EQ(rows.size(), c.rows) << c.from << "+" << c.limit;
        if (!rows.empty()) {
            EXPECT_EQ(rows.front().seq, c.first_seq);
            EXPECT_EQ(rows.front().message, "m" + std::to_string(c.first_seq));
            // Seqs in a window are consecutive: from 100 with 20 rows, the last is 100 + 20 - 1 =
            // 119.
            EXPECT_EQ(rows.back().seq, c.first_seq + c.rows - 1);
        }
    }
}

TEST(EntryCommands, EntryDetailAndItsErrors) {
    FileFixture f(10);
    auto detail = f.run(get_entry_detail(5, f.ctx));
    ASSERT_TRUE(detail.ok()) << detail.error().message;
    EXPECT_EQ(detail->seq, 5u);
    EXPECT_EQ(detail->message, "m5");

    auto unknown = f.run(get_entry_detail(999, f.ctx));
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().message, "entry with seq 999 not found");

    // An entry whose source has no path recorded.
    const auto orphan = f.push(base::Uuid::random_v4(), 0, types::LogLevel::Info);
    auto pathless = f.run(get_entry_detail(orphan.seq, f.ctx));
    ASSERT_FALSE(pathless.ok());
    EXPECT_EQ(pathless.error().message, "source path not found");

    // The source holds its file open: deleted, it still reads.
    std::filesystem::remove(f.path);
    // Has to come before the forget() below, while the read still goes through the held
    // descriptor.
    auto deleted = f.run(get_entry_detail(5, f.ctx));
    ASSERT_TRUE(deleted.ok()) << deleted.error().message;
    EXPECT_EQ(deleted->message, "m5");

    // Read by its path, as a session file is, a deleted file is a file error.
    entries::file_generations().forget(base::Uuid::parse(f.id).value());
    auto gone = f.run(get_entry_detail(5, f.ctx));
    ASSERT_FALSE(gone.ok());
    // Only the system's text for ENOENT is required; the wording around it is left open.
    EXPECT_NE(gone.error().message.find(base::os_error_text(ENOENT)), std::string::npos) << gone.error().message;
}

TEST(EntryCommands, RowsBySeqsAndContext) {
    FileFixture f(20);
    const auto rows = f.run(get_entries_by_seqs({7, 3, 999, 7}, f.ctx)).value();
    // Rows come in the order asked, a repeated seq gives a repeated row, and the unknown 999 is
    // dropped without an error.
    EXPECT_EQ(seqs_of(rows), (std::vector<std::uint64_t>{7, 3, 7}));
    EXPECT_EQ(messages_of(rows), (std::vector<std::string>{"m7", "m3", "m7"}));
    // Whatever the active view shows.
    f.state.global_index->lock()->set_filter({types::LogLevel::Error}, {});
    // The entries are all info, so the Error filter hides seq 4 from the view, yet asking for it
    // by seq still returns it.
    EXPECT_EQ(f.run(get_entries_by_seqs({4}, f.ctx)).value().size(), 1u);

    // Unlike the row lookup, an unknown seq keeps its place here, with both sides empty. Up to
    // five rows are given on each side, fewer at the file's ends: seq 2 has only 0 and 1 before
    // it, seq 17 only 18 and 19 after it.
    const auto contexts = f.run(get_context_for_seqs({2, 999, 17}, f.ctx)).value();
    ASSERT_EQ(contexts.size(), 3u);
    EXPECT_EQ(contexts[0].match_seq, 2u);
    EXPECT_EQ(seqs_of(contexts[0].before), (std::vector<std::uint64_t>{0, 1}));
    EXPECT_EQ(seqs_of(contexts[0].after), (std::vector<std::uint64_t>{3, 4, 5, 6, 7}));
    EXPECT_EQ(contexts[0].after.front().message, "m3");
    EXPECT_EQ(contexts[1].match_seq, 999u);
    EXPECT_TRUE(contexts[1].before.empty());
    EXPECT_TRUE(contexts[1].after.empty());
    EXPECT_EQ(seqs_of(contexts[2].before), (std::vector<std::uint64_t>{12, 13, 14, 15, 16}));
    EXPECT_EQ(seqs_of(contexts[2].after), (std::vector<std::uint64_t>{18, 19}));
}

TEST(EntryCommands, FieldNamesAndValues) {
    {
        // With no source opened, the answer is an empty list, not an error.
        testing::ContextFixture empty;
        EXPECT_TRUE(empty.run(get_available_fields(empty.ctx)).value().empty());
    }
    FileFixture f(600);
    const auto names = f.run(get_available_fields(f.ctx)).value();
    EXPECT_NE(std::find(names.begin(), names.end(), "user"), names.end());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

    // The unknown seq 999 and the unknown field "nope" are both left out, with no null in their
    // place; the remaining entries keep the order asked.
    const auto values = f.run(get_entries_fields({3, 999, 1}, {"user", "nope"}, f.ctx)).value();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].seq, 3u);
    ASSERT_EQ(values[0].values.size(), 1u);
    EXPECT_EQ(values[0].values[0].first, "user");
    EXPECT_EQ(base::to_json_text(values[0].values[0].second), "\"u3\"");
    EXPECT_EQ(values[1].seq, 1u);

    // All 501 seqs exist among the 600 entries, so an answer of 500 can only come from the limit
    // on how many are returned.
    std::vector<std::uint64_t> many(501);
    for (std::size_t i = 0; i < many.size(); ++i) many[i] = i;
    EXPECT_EQ(f.run(get_entries_fields(many, {"user"}, f.ctx)).value().size(), 500u);
}

// At the descriptor limit no file can be opened: every reading command says so rather than
// answering rows with empty messages, and answers as before once files open again.
TEST(EntryCommands, ReadingCommandsThatCanOpenNoFileAnswerAnError) {
    FileFixture f(20);
    // The number is Linux's value of EMFILE, the error injected below.
    const std::string kError = "could not open the files of these entries: Too many open files (os error 24)";
    // Runs the five reading commands and gives "ok" or the error message for each, so one
    // comparison checks them all and shows which differs.
    const auto errors = [&] {
        std::vector<std::string> out;
        const auto text = [&](const auto& result) { return result.ok() ? std::string("ok") : result.error().message; };
        out.push_back(text(f.run(get_display_window(0, 10, f.ctx))));
        out.push_back(text(f.run(get_entries_by_seqs({3}, f.ctx))));
        out.push_back(text(f.run(get_context_for_seqs({3}, f.ctx))));
        out.push_back(text(f.run(get_available_fields(f.ctx))));
        out.push_back(text(f.run(get_entries_fields({3}, {"user"}, f.ctx))));
        return out;
    };
    {
        // Opens fail only while this object lives; the closing brace ends that, which the last
        // expectation relies on.
        const entries::ReadBackOpenFailure failure("", EMFILE);
        // A file source's rows are read through the descriptor it holds: nothing to open.
        EXPECT_EQ(errors(), std::vector<std::string>(5, "ok"));
        // Rows read by their source's path, as a session file's are, need an open.
        entries::file_generations().forget(base::Uuid::parse(f.id).value());
        EXPECT_EQ(errors(), std::vector<std::string>(5, kError));
    }
    // The descriptor is still forgotten here, so these reads open the file by its path again.
    EXPECT_EQ(errors(), std::vector<std::string>(5, "ok"));
}

// Lines whose texts lie at and around the bounds the answers are cut at.
struct HugeRowsFixture : testing::ContextFixture {
    // The texts go into the JSON unescaped, so they mustn't contain quotes or backslashes.
    static std::string line(const std::string& msg, const std::string& user) {
        return R"({"timestamp":"2024-03-15T10:00:00.000Z","level":"info","msg":")" + msg + R"(","user":")" + user +
               "\"}";
    }

    HugeRowsFixture() {
        const std::string a(kRowTextBound, 'a');
        // These become seqs 0 to 3. In the third, kRowTextBound - 1 letters come before the
        // two-byte é, so the bound falls between its bytes.
        lines = {
            line(a, "u0"),                                                     // at the bound: whole
            line(a + "a", std::string(kRowTextBound + 1, 'b')),                 // one byte over
            line(a.substr(1) + "\xC3\xA9" + std::string(10, 'b'), "u2"),         // é across the bound
            line(std::string(kDetailTextBound + 5, 'c'), std::string(kDetailTextBound + 3, 'd')),
        };
        std::string text;
        for (const auto& l : lines) text += l + "\n";
        const auto path = write_file("huge.log", text);
        auto opened = ctx.sources.open_file(path.string(), testing::recording_channel());
        if (!opened.ok()) throw std::runtime_error(opened.error().message);
        const std::string id = opened.value();
        if (!testing::eventually([&] { return entry_count(id) == lines.size(); })) throw std::runtime_error("not indexed");
    }

    // Kept without the line break, for comparing with the raw text the commands return.
    std::vector<std::string> lines;
};

void expect_row_cuts(const std::vector<DisplayEntry>& rows) {
    // Ends only this helper on a mismatch, which keeps the loop within the four-element arrays
    // below.
    ASSERT_EQ(rows.size(), 4u);
    // The fourth message has kDetailTextBound + 5 bytes, and a row keeps kRowTextBound of them.
    const std::uint64_t over = kDetailTextBound + 5 - kRowTextBound;
    const std::size_t sizes[] = {kRowTextBound, kRowTextBound, kRowTextBound - 1, kRowTextBound};
    // The third row stops one byte early so as not to split the é; it omits its 2 bytes and the 10
    // letters after it, 12 in all.
    const std::uint64_t omitted[] = {0, 1, 12, over};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].message.size(), sizes[i]) << i;
        EXPECT_EQ(rows[i].message_omitted_bytes, omitted[i]) << i;
    }
    EXPECT_EQ(rows[2].message, std::string(kRowTextBound - 1, 'a'));
}

TEST(EntryCommands, RowTextsAreCutAtTheirBound) {
    HugeRowsFixture f;
    expect_row_cuts(f.run(get_display_window(0, 10, f.ctx)).value());
    expect_row_cuts(f.run(get_entries_by_seqs({0, 1, 2, 3}, f.ctx)).value());
    const auto contexts = f.run(get_context_for_seqs({0}, f.ctx)).value();
    ASSERT_EQ(contexts.size(), 1u);
    // The context of seq 0 holds only rows 1 to 3, so a filler row with a message exactly at the
    // bound goes in front to make up the four rows the helper expects.
    auto around = contexts[0].after;
    around.insert(around.begin(), DisplayEntry{});
    around[0].message.assign(kRowTextBound, 'a');  // the match itself is not among its context
    expect_row_cuts(around);

    // Seq 2 isn't asked for, so values[2] belongs to seq 3, whose user text is kDetailTextBound +
    // 3 bytes long.
    const auto values = f.run(get_entries_fields({0, 1, 3}, {"user"}, f.ctx)).value();
    ASSERT_EQ(values.size(), 3u);
    EXPECT_TRUE(values[0].values_omitted_bytes.empty());
    EXPECT_EQ(values[1].values.at(0).second.as_string(), std::string(kRowTextBound, 'b'));
    EXPECT_EQ(values[1].values_omitted_bytes, (types::OmittedByField{{"user", 1}}));
    EXPECT_EQ(values[2].values_omitted_bytes, (types::OmittedByField{{"user", kDetailTextBound + 3 - kRowTextBound}}));

    // The keys beside the texts are there only for a cut text.
    const auto rows = f.run(get_entries_by_seqs({0, 1}, f.ctx)).value();
    EXPECT_EQ(types::to_json(rows[0]).find("OmittedBytes"), std::string::npos);
    // Matching the neighbouring keys also fixes the position: the count comes directly before
    // sourceId.
    EXPECT_NE(types::to_json(rows[1]).find(R"(,"messageOmittedBytes":1,"sourceId")"), std::string::npos);
    std::string fields_json;
    base::JsonWriter w(fields_json);
    entries::write_json(w, std::span<const entries::EntryFieldValues>(values));
    EXPECT_NE(fields_json.find(R"(},"valuesOmittedBytes":{"user":1}})"), std::string::npos);
}

TEST(EntryCommands, DetailTextsAreCutAtTheLargerBoundAndTheRawTextComesWhole) {
    HugeRowsFixture f;
    auto small = f.run(get_entry_detail(2, f.ctx));
    ASSERT_TRUE(small.ok()) << small.error().message;
    // The message that rows shorten by 12 bytes comes whole here: kRowTextBound - 1 letters, 2
    // bytes of é and 10 more letters.
    EXPECT_EQ(small->message.size(), kRowTextBound + 11);
    EXPECT_EQ(types::to_json(*small).find("OmittedBytes"), std::string::npos);

    auto huge = f.run(get_entry_detail(3, f.ctx));
    ASSERT_TRUE(huge.ok()) << huge.error().message;
    EXPECT_EQ(huge->message, std::string(kDetailTextBound, 'c'));
    EXPECT_EQ(huge->message_omitted_bytes, 5u);
    // The raw text is the whole JSON line, longer than the message inside it, so it is cut as well
    // and its omitted count is taken from the line's full length.
    EXPECT_EQ(huge->raw, f.lines[3].substr(0, kDetailTextBound));
    EXPECT_EQ(huge->raw_omitted_bytes, f.lines[3].size() - kDetailTextBound);
    // The user text is 3 bytes over the detail bound, and fields are counted apart from the
    // message and the raw text.
    EXPECT_EQ(huge->fields_omitted_bytes, (types::OmittedByField{{"user", 3}}));
    const std::string json = types::to_json(*huge);
    EXPECT_NE(json.find(R"(,"messageOmittedBytes":5,"sourceId")"), std::string::npos);
    EXPECT_NE(json.find(R"(,"rawOmittedBytes":)"), std::string::npos);
    EXPECT_NE(json.find(R"(},"fieldsOmittedBytes":{"user":3},"format")"), std::string::npos);

    auto raw = f.run(get_entry_raw_text(3, f.ctx));
    ASSERT_TRUE(raw.ok()) << raw.error().message;
    // This command applies neither bound: the line comes back byte for byte, without its line
    // break.
    EXPECT_EQ(*raw, f.lines[3]);
    auto unknown = f.run(get_entry_raw_text(999, f.ctx));
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().message, "entry with seq 999 not found");
}

}  // namespace
}  // namespace trawlex::commands::query
