/*
 * Checks written_row, which tells from a line's bytes whether it is an entry or context row just
 * as write_response would give it. The rule under test is that a recognised line, read and written
 * again, comes out byte for byte the same, so the client may print it untouched. Rows are built
 * through the writer itself; one test holds them to the rule, another feeds near misses that must
 * come out as none, and the last mutates the rows and checks whatever is still recognised.
 */
#include "ipc/protocol.hpp"
#include "ipc/protocol_written_form.hpp"

#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trawlex::ipc {
namespace {

// The first group needs its lower-case letters: a test below swaps 0123abcd for 0123ABCD to get an
// id in the wrong case.
const char* const kId = "0123abcd-0000-4000-8000-00000000000f";

// The defaults double as search text, since the near-miss test looks for ":42," and
// ":1700000000123," in the line; change one and its replacements must follow.
std::string entry_line(std::string message, std::int64_t ts = 1700000000123, types::LogLevel level = types::LogLevel::Info,
                       std::uint64_t seq = 42) {
    types::DisplayEntry e;
    e.seq = seq;
    e.timestamp_ms = ts;
    e.level = level;
    e.message = std::move(message);
    e.source_id = base::Uuid::parse(kId).value();
    return write_response(CliResponse(EntryResponse{e}));
}

// A row whose text is gone from its file: no message, and the key that says why.
std::string gone_entry_line() {
    types::DisplayEntry e;
    e.seq = 3;
    e.source_id = base::Uuid::parse(kId).value();
    e.text_gone = true;
    return write_response(CliResponse(EntryResponse{e}));
}

types::DisplayEntry row(std::uint64_t seq, std::string message) {
    types::DisplayEntry e;
    e.seq = seq;
    e.timestamp_ms = -5;
    e.level = types::LogLevel::Unknown;
    e.message = std::move(message);
    e.source_id = base::Uuid::parse(kId).value();
    return e;
}

types::DisplayEntry gone_row(std::uint64_t seq) {
    types::DisplayEntry e = row(seq, "");
    e.text_gone = true;
    return e;
}

// What the client printed before it knew the writer's form: the record read and written again.
std::string rewritten(std::string_view line) {
    auto read = read_response(trim_line(line));
    return read ? write_response(*read) : "<unreadable: " + read.error().message + ">";
}

// Lines the writer gives for rows, whatever the text in them.
std::vector<std::string> written_rows() {
    std::string controls;
    // Gives 0x01 to 0x1f. NUL is added apart, where the row is built.
    for (char c = 1; c < 0x20; ++c) controls.push_back(c);
    return {
        entry_line("plain"),
        entry_line(""),
        entry_line("unicode: héllo 世界 😀 \u2028 end"),
        entry_line(std::string("invalid \xff\xfe utf-8 \xc3")),  // the server writes U+FFFD
        entry_line("quote \" backslash \\ slash / del \x7f"),
        entry_line(controls + std::string(1, '\0') + "x"),
        entry_line("min", INT64_MIN, types::LogLevel::Trace, 0),
        entry_line("max", INT64_MAX, types::LogLevel::Fatal, UINT64_MAX),
        entry_line("zero", 0, types::LogLevel::Unknown, 10),
        entry_line("neg", -1, types::LogLevel::Warn, 7),
        write_response(CliResponse(ContextResponse{7, {}, {}})),
        write_response(CliResponse(ContextResponse{7, {row(5, "before é"), row(6, "\t")}, {row(8, "after")}})),
        write_response(CliResponse(ContextResponse{UINT64_MAX, {}, {row(0, std::string("\xe2\x82"))}})),
        gone_entry_line(),
        write_response(CliResponse(ContextResponse{7, {gone_row(5)}, {row(8, "after"), gone_row(9)}})),
    };
}

TEST(WrittenRow, TheWritersRowsAreRecognisedAndPrintTheSameEitherWay) {
    for (const std::string& line : written_rows()) {
        ASSERT_TRUE(base::is_valid_utf8(line));
        EXPECT_NE(written_row(line), WrittenRow::none) << line;
        EXPECT_EQ(rewritten(line), line);
    }
    // The loop accepts either kind of row, so these two pin down which kind is reported.
    EXPECT_EQ(written_row(entry_line("x")), WrittenRow::entry);
    EXPECT_EQ(written_row(write_response(CliResponse(ContextResponse{1, {}, {}}))), WrittenRow::context);
}

TEST(WrittenRow, LinesTheWriterWouldChangeTakeTheFullWay) {
    const std::string entry = entry_line("m");
    // Swaps the first match. If `from` were absent, find would give npos and replace would throw
    // std::out_of_range, so a stale pattern cannot go unnoticed.
    auto replaced = [&](std::string_view from, std::string_view to) {
        std::string s = entry;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // A line that is none need not be malformed: the done line reads well but is no row, and
    // others are rows spelled in a way the writer would not choose.
    const std::vector<std::string> lines = {
        replaced("\"m\"", "\"m\\u00e9\""),            // an escape the writer does not use
        replaced("\"m\"", "\"\\/\""),
        replaced("\"m\"", "\"\\u000A\""),              // upper case, and \n has a short form
        replaced("\"m\"", "\"\\u001F\""),
        replaced("\"m\"", "\"\t\""),                   // a raw control character
        replaced("0123abcd", "0123ABCD"),              // the id is written in lower case
        replaced(":42,", ":042,"),
        replaced(":42,", ":+42,"),
        replaced(":42,", ":42.0,"),
        replaced(":1700000000123,", ":-0,"),
        replaced(":1700000000123,", ":9223372036854775808,"),  // beyond i64
        replaced(":42,", ":18446744073709551616,"),            // beyond u64
        replaced("\"Info\"", "\"info\""),
        replaced(",\"seq\"", ", \"seq\""),
        replaced("}", ",\"extra\":1}"),
        "{\"seq\":42,\"type\":\"entry\"}",
        "{\"type\":\"done\",\"total_matches\":0,\"lines_scanned\":0}",
        "{\"type\":\"error\",\"message\":\"bad request: x\"}",
        "{\"type\":\"sources\",\"sources\":[]}",
        "{\"type\":\"context\",\"match_seq\":1,\"before\":[],\"after\":[],\"x\":1}",
        "{\"type\":\"context\",\"match_seq\":1,\"before\":[ ],\"after\":[]}",
        entry + " ",
        entry + "x",
        entry.substr(0, entry.size() - 1),
    };
    for (const std::string& line : lines) {
        EXPECT_EQ(written_row(line), WrittenRow::none) << line;
    }
}

// Whatever a line is, when it is recognised the client's two ways print the same bytes.
TEST(WrittenRow, EveryRecognisedMutationPrintsAsItsRewriting) {
    // The last two are the bytes of é taken singly. Mostly they break the UTF-8 and the variant is
    // dropped, but 0xa9 in place of the last byte of 世 (e4 b8 96) gives another valid character.
    const std::string swaps = "\"\\,:{}[]0-9aAe uf.\x01\xc3\xa9";
    std::size_t recognised = 0;
    for (const std::string& line : written_rows()) {
        for (std::size_t at = 0; at < line.size(); ++at) {
            std::vector<std::string> variants;
            // One deletion, then a replacement and an insertion for each of the 21 bytes in
            // `swaps`: 43 variants a position.
            variants.push_back(std::string(line).erase(at, 1));
            for (char c : swaps) {
                std::string changed = line;
                changed[at] = c;
                variants.push_back(changed);
                variants.push_back(std::string(line).insert(at, 1, c));
            }
            for (const std::string& v : variants) {
                // The rule runs one way. A variant that is none may still rewrite to itself, which
                // costs the longer way but prints the same.
                if (!base::is_valid_utf8(v) || written_row(v) == WrittenRow::none) continue;
                ++recognised;
                ASSERT_EQ(rewritten(v), v);
            }
        }
    }
    // Without this the test would also pass if nothing were ever compared.
    EXPECT_GT(recognised, 0u);
}

}  // namespace
}  // namespace trawlex::ipc
