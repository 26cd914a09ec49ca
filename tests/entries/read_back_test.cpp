/*
 * Writes log text to temporary files and reads it back by byte offsets, as a row's message, as a
 * fully parsed entry, or for a batch of index entries. The single-entry tests share one path:
 * write replaces the file and returns the offsets that the read functions take, and an end that is
 * not after the start asks for just one line. The batch tests push entries through the index
 * fixture, take a snapshot of the index, and pass both to the two batch readers. An unreadable
 * entry keeps its place as an empty row in one batch result and is left out of the other.
 */
#include "entries/batch_read.hpp"
#include "entries/entry_text.hpp"
#include "entries/read_back.hpp"
#include "entries/read_open.hpp"

#include "base/os_error.hpp"
#include "base/utf8.hpp"
#include "entries_test_util.hpp"
#include "support/syslog_odd_tags.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace trawlex::entries {
namespace {

using entries_test::append_to_file;
using entries_test::builtin;
using entries_test::TempDir;

// The replacement character U+FFFD in UTF-8, three bytes long.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

class ReadBack : public ::testing::Test {
protected:
    // Writes `prefix` then `text`; returns the offsets of `text`.
    std::pair<std::uint64_t, std::uint64_t> write(std::string_view text, std::string_view prefix = "") {
        // The helper below only appends, so the old file has to go first; otherwise the returned
        // offsets, which count from the start of the prefix, would point into earlier text.
        std::filesystem::remove(path);
        append_to_file(path, prefix);
        append_to_file(path, text);
        // Offsets are in bytes and the end is one past the last byte, final line feed included.
        // With the prefix "x\n" the text starts at 2.
        return {prefix.size(), prefix.size() + text.size()};
    }

    // Must be declared before the path, whose initialiser uses it.
    TempDir dir;
    std::string path = (dir / "app.log").string();
    formats::loader::FormatPtr env_logger = builtin("env_logger");
};

struct FoldCase {
    const char* name;
    std::string_view text;
    std::string_view message;
    // Compared only when not empty.
    std::string_view raw;
};

// The row message (cheap parse) and the detail (full parse) must agree on every folded shape.
TEST_F(ReadBack, FoldedEntriesKeepTheirContinuationLines) {
    const FoldCase cases[] = {
        {"one line", "[2024-03-15T10:22:31Z ERROR app] boom\n", "boom", "[2024-03-15T10:22:31Z ERROR app] boom"},
        {"two continuation lines", "[2024-03-15T10:22:31Z ERROR app] boom\n  at a()\n  at b()\n",
         "boom\n  at a()\n  at b()", "[2024-03-15T10:22:31Z ERROR app] boom\n  at a()\n  at b()"},
        {"empty line inside", "[2024-03-15T10:22:31Z ERROR app] boom\n  at a()\n\n  at b()\n", "boom\n  at a()\n\n  at b()",
         "[2024-03-15T10:22:31Z ERROR app] boom\n  at a()\n\n  at b()"},
        {"no final line feed", "[2024-03-15T10:22:31Z ERROR app] boom\n  at a()", "boom\n  at a()",
         "[2024-03-15T10:22:31Z ERROR app] boom\n  at a()"},
        // Only trailing line feeds leave the raw text: the last carriage return stays.
        {"crlf line ends", "[2024-03-15T10:22:31Z ERROR app] boom\r\n\tat a()\r\n", "boom\n\tat a()",
         "[2024-03-15T10:22:31Z ERROR app] boom\r\n\tat a()\r"},
        {"continuations not trimmed", "[2024-03-15T10:22:31Z ERROR app]   boom  \n   indented  \n", "boom\n   indented  ",
         "[2024-03-15T10:22:31Z ERROR app]   boom  \n   indented  "},
    };
    const base::Uuid source = entries_test::source_id(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The line before the entry makes the start non-zero, so a read that ignored the offset
        // would return "before". For the first case the range is 39 to 77.
        const auto [start, end] = write(c.text, "[2024-03-15T10:22:30Z INFO app] before\n");
        auto full = read_full_entry_at_offset(path, start, end, *env_logger, source, 7);
        ASSERT_TRUE(full.ok()) << full.error().message;
        EXPECT_EQ(full->message, c.message);
        if (!c.raw.empty()) {
            EXPECT_EQ(full->raw, c.raw);
        }
        // The sequence number and source are not in the text; they come from the arguments of the
        // call.
        EXPECT_EQ(full->seq, 7u);
        EXPECT_EQ(full->source_id, source);
        EXPECT_EQ(full->level, types::LogLevel::Error);
        // 10:22:31 UTC on 15 March 2024 in milliseconds, taken from the entry's own line and not
        // from the one before it, which is a second earlier.
        EXPECT_EQ(full->timestamp.to_millis(), 1710498151000);
        EXPECT_EQ(full->format, "env_logger");

        auto message = read_message_at_offsets(path, start, end, *env_logger);
        ASSERT_TRUE(message.ok()) << message.error().message;
        EXPECT_EQ(*message, c.message);
    }
}

// Formats whose rows take the cheap parse must give the message the full parse gives.
TEST_F(ReadBack, RowMessageEqualsDetailMessageForEveryKind) {
    struct Case {
        const char* format;
        std::string_view line;
    };
    const Case cases[] = {
        {"json_generic", R"({"ts":"2024-03-15T10:22:32.500Z","lvl":"warn","msg":"disk usage above 85%","host":"a"})"},
        {"logfmt", "time=2024-03-15T10:22:31Z level=info msg=\"user signed in\" user=42"},
        {"plaintext", "2024-03-15 10:22:31 something happened"},
        {"env_logger", "[INFO  my_app::cli] using configuration"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const auto format = builtin(c.format);
        const std::string text = std::string(c.line) + "\n";
        const auto [start, end] = write(text);
        auto full = read_full_entry_at_offset(path, start, end, *format, base::Uuid::nil(), 0);
        ASSERT_TRUE(full.ok()) << full.error().message;
        // Without this check, two empty messages would count as agreement below.
        EXPECT_FALSE(full->message.empty());
        for (std::uint64_t e : {end, start}) {  // by range, and as one line
            auto message = read_message_at_offsets(path, start, e, *format);
            ASSERT_TRUE(message.ok()) << message.error().message;
            EXPECT_EQ(*message, full->message);
        }
    }
}

TEST_F(ReadBack, EndNotAfterStartReadsTheOneLineAtStart) {
    const std::uint64_t start = write("[2024-03-15T10:22:31Z WARN  app] first\n  folded\nnext\n", "x\n").first;
    // The start is 2, so the ends tried are 2, 1 and 0: equal to the start, just before it, and
    // zero. Each must stop at the first line feed and leave the folded line out.
    for (std::uint64_t e : {start, start - 1, std::uint64_t{0}}) {
        SCOPED_TRACE(e);
        auto full = read_full_entry_at_offset(path, start, e, *env_logger, base::Uuid::nil(), 1);
        ASSERT_TRUE(full.ok()) << full.error().message;
        EXPECT_EQ(full->message, "first");
        EXPECT_EQ(full->raw, "[2024-03-15T10:22:31Z WARN  app] first");
        // This function takes no end at all and reads the same single line.
        EXPECT_EQ(*read_message_at_offset(path, start, *env_logger), "first");
    }
}

TEST_F(ReadBack, OneLineReadOfALineLongerThanOneBlock) {
    const std::string body(20000, 'b');
    // The line after the long one shows that the read stops at the line feed, however many reads
    // it took to reach it.
    const std::uint64_t start = write("[2024-03-15T10:22:31Z INFO  app] " + body + "\nnext line\n").first;
    EXPECT_EQ(*read_message_at_offset(path, start, *env_logger), body);
    // The last line of a file needs no line feed.
    const std::uint64_t last = write("[2024-03-15T10:22:31Z INFO  app] " + body, "x\n").first;
    EXPECT_EQ(*read_message_at_offset(path, last, *env_logger), body);
}

// An entry whose first line the format does not parse (the late lines of an entry that was
// shown already make one) is shown as its text, read by its range or as one line.
TEST_F(ReadBack, UnparsableFirstLineIsShownAsItsText) {
    const std::string first = "  \tat com.example.Foo.bar(Foo.java:10)  ";
    const std::string further = "\tat com.example.Main.main(Main.java:3)";
    const auto [start, end] = write(first + "\n" + further + "\n", "[2024-03-15T10:22:31Z ERROR app] boom\n");
    const base::Uuid id = entries_test::source_id(1);
    struct Case {
        const char* name;
        std::uint64_t end;
        std::string message;
        std::string raw;
    };
    // Only the first line is trimmed in the message; further lines keep their leading tab, and the
    // raw text keeps the spaces on both sides of the first line.
    const Case cases[] = {
        {"by its range", end, "at com.example.Foo.bar(Foo.java:10)\n" + further, first + "\n" + further},
        {"as one line", start, "at com.example.Foo.bar(Foo.java:10)", first},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto message = read_message_at_offsets(path, start, c.end, *env_logger);
        ASSERT_TRUE(message.ok()) << message.error().message;
        EXPECT_EQ(*message, c.message);
        auto full = read_full_entry_at_offset(path, start, c.end, *env_logger, id, 7);
        ASSERT_TRUE(full.ok()) << full.error().message;
        EXPECT_EQ(full->message, c.message);
        EXPECT_EQ(full->raw, c.raw);
        EXPECT_EQ(full->seq, 7u);
        EXPECT_EQ(full->source_id, id);
        // No time or level can be taken from such text, so the level is unknown and the time text
        // absent, while the format named is still the one the caller passed.
        EXPECT_EQ(full->level, types::LogLevel::Unknown);
        EXPECT_FALSE(full->timestamp_raw);
        EXPECT_TRUE(full->fields.empty());
        EXPECT_EQ(full->format, "env_logger");
    }
    // Only a text with nothing in it cannot be shown.
    const std::uint64_t blank = write("   \n\n", "x\n").first;
    // The text is five bytes long, three spaces and two line feeds, and starts at 2 after the
    // prefix; that start is the offset named in the error.
    auto full = read_full_entry_at_offset(path, blank, blank + 5, *env_logger, id, 7);
    ASSERT_FALSE(full.ok());
    EXPECT_EQ(full.error().message, "failed to parse line at offset 2");
    EXPECT_FALSE(read_message_at_offsets(path, blank, blank + 5, *env_logger).ok());
}

// A syslog line whose tag the pattern misses reads back from its time: the row and the detail show
// the rest of the line.
TEST_F(ReadBack, SyslogLinesThatThePatternMissesReadBackFromTheirTime) {
    write(testing::syslog_odd_tags_text());
    const auto& syslog = *builtin("syslog");
    // The file has no prefix, so the first line starts at 0 and each later start is the previous
    // end. The loop must therefore follow the order in which the lines were written.
    std::uint64_t start = 0;
    for (const auto& l : testing::kSyslogOddTags) {
        SCOPED_TRACE(l.line);
        // One more than the line's length, for its line feed.
        const std::uint64_t end = start + l.line.size() + 1;
        auto message = read_message_at_offsets(path, start, end, syslog);
        auto full = read_full_entry_at_offset(path, start, end, syslog, base::Uuid::nil(), 3);
        if (l.time.empty()) {
            // No pattern and no time reads it: it is shown as its text.
            ASSERT_TRUE(message.ok()) << message.error().message;
            EXPECT_EQ(*message, l.line);
            ASSERT_TRUE(full.ok()) << full.error().message;
            EXPECT_FALSE(full->timestamp_raw);
            EXPECT_EQ(full->level, types::LogLevel::Unknown);
        } else {
            ASSERT_TRUE(message.ok()) << message.error().message;
            EXPECT_EQ(*message, l.message);
            ASSERT_TRUE(full.ok()) << full.error().message;
            EXPECT_EQ(full->message, l.message);
            // A syslog time such as "Mar 15 10:22:31" is 15 characters wide, and it is kept
            // exactly as it stands in the line.
            EXPECT_EQ(full->timestamp_raw, std::string(l.line.substr(0, 15)));
            EXPECT_EQ(full->raw, l.line);
        }
        start = end;
    }
}

// A byte-order mark that begins the file is read past, as it was indexed; the entry's range
// still covers it.
TEST_F(ReadBack, ByteOrderMarkAtTheFileStartIsNoPartOfTheEntry) {
    const std::string line = R"({"level":"info","msg":"first"})";
    write(line + "\n", base::kByteOrderMark);
    const auto json = builtin("json_generic");
    // The mark takes three bytes at the front and the line feed one at the end, so the entry's
    // range starts at 0 and not after the mark.
    const std::uint64_t end = base::kByteOrderMark.size() + line.size() + 1;
    // An end of 0 equals the start and reads one line; the other end reads the range. Both ways
    // must skip the mark.
    for (const std::uint64_t range_end : {std::uint64_t{0}, end}) {
        SCOPED_TRACE(range_end);
        EXPECT_EQ(*read_message_at_offsets(path, 0, range_end, *json), "first");
        auto full = read_full_entry_at_offset(path, 0, range_end, *json, base::Uuid::nil(), 0);
        ASSERT_TRUE(full.ok()) << full.error().message;
        EXPECT_EQ(full->message, "first");
        // The mark is missing from the raw text too, not just from the message.
        EXPECT_EQ(full->raw, line);
    }
}

TEST_F(ReadBack, FileShorterThanTheEntry) {
    const auto [start, end] = write("[2024-03-15T10:22:31Z INFO  app] hello\n", "[2024-03-15T10:22:30Z INFO app] a\n");
    // Cut inside the entry: the text is what is left.
    std::filesystem::resize_file(path, start + 36);
    // The part before the message is 33 bytes long, so cutting at 36 leaves three letters of
    // "hello".
    EXPECT_EQ(*read_message_at_offsets(path, start, end, *env_logger), "hel");
    // Cut before the entry: nothing is read, and an empty line does not parse.
    std::filesystem::resize_file(path, start - 5);
    // Both the range read and the one-line read start beyond the end of the file here.
    for (std::uint64_t e : {end, start}) {
        SCOPED_TRACE(e);
        auto full = read_full_entry_at_offset(path, start, e, *env_logger, base::Uuid::nil(), 0);
        ASSERT_FALSE(full.ok());
        EXPECT_EQ(full.error().message, "failed to parse line at offset " + std::to_string(start));
    }
    // The read that takes only an offset falls back to the line's own text, so an empty line gives
    // an empty message and not an error.
    EXPECT_EQ(*read_message_at_offset(path, start, *env_logger), "");
}

TEST_F(ReadBack, MissingFileGivesTheOsErrorText) {
    const std::string missing = (dir / "gone.log").string();
    const std::string expected = base::os_error_text(ENOENT);
    EXPECT_EQ(read_full_entry_at_offset(missing, 0, 10, *env_logger, base::Uuid::nil(), 0).error().message, expected);
    EXPECT_EQ(read_message_at_offsets(missing, 0, 0, *env_logger).error().message, expected);
    // Pins the wording itself, since the checks above would pass with whatever text the helper
    // returned.
    EXPECT_EQ(expected, "No such file or directory (os error 2)");
}

TEST_F(ReadBack, InvalidUtf8IsReadWithReplacementCharacters) {
    // Three kinds of bad bytes: E9 opens a sequence that the space breaks off, FF never occurs in
    // UTF-8, and C3 lacks its second byte. Each becomes one replacement character, and the space
    // or line feed after it survives.
    const auto [start, end] = write("[2024-03-15T10:22:31Z INFO  app] caf\xE9 \xFF!\n  more\xC3\n");
    const std::string first = "caf" + std::string(kReplacement) + " " + std::string(kReplacement) + "!";
    const std::string folded = first + "\n  more" + std::string(kReplacement);
    EXPECT_EQ(*read_message_at_offsets(path, start, end, *env_logger), folded);
    // An end equal to the start leaves out the folded line together with its bad byte.
    EXPECT_EQ(*read_message_at_offsets(path, start, start, *env_logger), first);
    auto one_line = read_full_entry_at_offset(path, start, start, *env_logger, base::Uuid::nil(), 0);
    ASSERT_TRUE(one_line.ok()) << one_line.error().message;
    EXPECT_EQ(one_line->message, first);
}

TEST_F(ReadBack, RangeIsCappedAt16MiB) {
    std::string text = "[2024-03-15T10:22:31Z ERROR app] huge\n";
    // With its line feed each line takes 1024 bytes, and the loop goes on until the text is more
    // than 4096 bytes over the limit.
    const std::string line(1023, 'x');
    while (text.size() <= kMaxEntryBytes + 4096) text += line + "\n";
    const auto [start, end] = write(text);
    auto full = read_full_entry_at_offset(path, start, end, *env_logger, base::Uuid::nil(), 0);
    ASSERT_TRUE(full.ok()) << full.error().message;
    // The first line is 38 bytes, so a cut at 16 MiB falls inside a run of x. No line feed ends
    // the kept part, and the raw text is exactly the first bytes up to the limit.
    EXPECT_EQ(full->raw, text.substr(0, kMaxEntryBytes));
    // The cut entry still parses, and its message keeps the folded lines that fit.
    EXPECT_TRUE(full->message.starts_with("huge\nxxx"));
}

TEST(ExtractMessage, TrimsAndFallsBackToTheLine) {
    const auto env_logger = builtin("env_logger");
    struct Case {
        std::string_view line;
        std::string_view message;
    };
    // White space is trimmed before the format is tried, so a line with leading blanks still
    // matches. A line that does not match is its own message, an empty one gives an empty message,
    // and Unicode spaces such as the em space count as white space.
    const Case cases[] = {
        {"[INFO  app] ready", "ready"},
        {" \t[INFO  app] ready \r\n", "ready"},
        {"  free text  \n", "free text"},
        {"", ""},
        {"\xE2\x80\x83 em-space trimmed \xE2\x80\x83", "em-space trimmed"},
    };
    for (const auto& c : cases) EXPECT_EQ(extract_message(c.line, *env_logger), c.message) << c.line;
}

// Adds nothing of its own: sources, pushed entries and the shared index come from the base
// fixture.
class BatchRead : public entries_test::IndexFixture {};

TEST_F(BatchRead, RowsComeFromTheIndexEntryAndTheMessageFromTheFile) {
    auto app = add_source(1, builtin("env_logger"));
    auto other = add_source(2, nullptr);  // no format: read as plain text
    std::vector<types::IndexEntry> entries;
    // Stored timestamp and level differ from the text's: the row shows the stored ones.
    entries.push_back(push(app, "[2024-03-15T10:22:31Z ERROR app] first\n", 5, types::LogLevel::Debug));
    entries.push_back(push(other, "just words\n", 6, types::LogLevel::Unknown));
    entries.push_back(push(app, "[2024-03-15T10:22:32Z INFO  app] second\n  folded\n", 7));
    // A copy of the first entry, offsets included, moved to a source that was never added. The
    // snapshot has no path for it, so its text cannot be found.
    types::IndexEntry unknown_source = entries[0];
    unknown_source.source_id = entries_test::source_id(9);
    unknown_source.seq = 99;
    entries.push_back(unknown_source);
    entries.push_back(entries[0]);  // repeated: read again

    // Taken after the last push, so that it knows both sources. As a statement of its own it also
    // lets go of the index lock before any file is read.
    const auto snapshot = shared->lock()->entry_read_snapshot();
    const auto rows = display_entries(entries, snapshot).value();
    ASSERT_EQ(rows.size(), 5u);
    // One message for each entry in the order asked for: the fourth has no path and is empty, and
    // the repeated one is filled in again.
    const std::string messages[] = {"first", "just words", "second\n  folded", "", "first"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].seq, entries[i].seq);
        EXPECT_EQ(rows[i].timestamp_ms, entries[i].timestamp_ms);
        EXPECT_EQ(rows[i].level, entries[i].level);
        EXPECT_EQ(rows[i].source_id, entries[i].source_id);
        EXPECT_EQ(rows[i].message, messages[i]);
    }

    const auto full = read_full_entries(entries, snapshot).value();
    ASSERT_EQ(full.size(), 4u);  // the entry without a path is left out
    // The text says error while the index says debug: a row takes its level from the index, the
    // detail from the text.
    EXPECT_EQ(full[0].second.level, types::LogLevel::Error);  // the detail is the parsed entry
    // but for its time, which is the index's: the same every time the entry is read.
    for (const auto& [index_entry, entry] : full) EXPECT_EQ(entry.timestamp.to_millis(), index_entry.timestamp_ms);
    // This source has no format, and the detail names the one used in its place.
    EXPECT_EQ(full[1].second.format, "plaintext");
    EXPECT_EQ(full[2].second.message, "second\n  folded");
    // Since one entry was left out, position 3 here is entry 4 of the request. Each result is
    // paired with its index entry because positions no longer match.
    EXPECT_EQ(full[3].first.seq, entries[0].seq);
}

TEST_F(BatchRead, UnreadableRowsKeepTheirPlace) {
    auto app = add_source(1, builtin("env_logger"));
    auto gone = add_source(2, builtin("env_logger"));
    std::vector<types::IndexEntry> entries = {
        push(app, "[INFO  app] one\n"),
        push(gone, "[INFO  app] lost\n"),
        push(app, "not parsable by its range\n", 1234),
        push(app, "[INFO  app] two\n"),
    };
    // Removed after the push: the index still holds the entry and its path, but the file cannot be
    // opened.
    std::filesystem::remove(gone.path);

    const auto snapshot = shared->lock()->entry_read_snapshot();
    const auto rows = display_entries(entries, snapshot).value();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].message, "one");
    EXPECT_EQ(rows[1].message, "");
    EXPECT_EQ(rows[1].seq, entries[1].seq);
    // A first line the format does not parse is shown as it stands.
    EXPECT_EQ(rows[2].message, "not parsable by its range");
    EXPECT_EQ(rows[3].message, "two");

    const auto full = read_full_entries(entries, snapshot).value();
    // Only the entry of the removed file is left out; the line that does not parse still has a
    // detail.
    ASSERT_EQ(full.size(), 3u);
    EXPECT_EQ(full[0].second.message, "one");
    EXPECT_EQ(full[1].second.message, "not parsable by its range");
    EXPECT_EQ(full[1].second.level, types::LogLevel::Unknown);
    // The line carries no time of its own, so the detail shows the 1234 given at the push.
    EXPECT_EQ(full[1].second.timestamp.to_millis(), entries[2].timestamp_ms);
    EXPECT_EQ(full[2].second.message, "two");
}

// Rows of a file that cannot be opened read empty, but a call that could open none of the files
// it needed fails: its rows would pass for what the files hold. A file that is gone is no
// failure, and an entry without a path needs no file.
TEST_F(BatchRead, ACallThatCanOpenNoneOfItsFilesFails) {
    auto app = add_source(1, builtin("env_logger"));
    auto other = add_source(2, builtin("env_logger"));
    auto gone = add_source(3, builtin("env_logger"));
    const auto a = push(app, "[INFO  app] from app\n");
    const auto o = push(other, "[INFO  app] from other\n");
    const auto g = push(gone, "[INFO  app] lost\n");
    types::IndexEntry pathless = a;
    pathless.source_id = entries_test::source_id(9);
    std::filesystem::remove(gone.path);
    // Error number 24 is the one injected below, and the text names no file.
    const std::string kError = "could not open the files of these entries: Too many open files (os error 24)";
    // In the first case one file opens, so the call succeeds with empty rows for the other. With a
    // gone file beside the failing one, nothing was opened and one open failed, so the call fails.
    // The gone file alone, or an entry without a path, gives an empty row and success.
    const struct {
        const char* name;
        std::string failing;  // "" for every file
        std::vector<types::IndexEntry> entries;
        std::vector<std::string> messages;  // empty when the call fails
    } cases[] = {
        {"one of two files", app.path.string(), {a, o, a}, {"", "from other", ""}},
        {"every file", "", {a, o}, {}},
        {"the only file", app.path.string(), {a}, {}},
        {"the other file gone", app.path.string(), {a, g}, {}},
        {"only a gone file", app.path.string(), {g}, {""}},
        {"no file needed", "", {pathless}, {""}},
    };
    const auto snapshot = shared->lock()->entry_read_snapshot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built before both reads and kept to the end of the loop body, so the two calls meet the
        // same failure; the next case sets up its own.
        const ReadBackOpenFailure failure(c.failing, EMFILE);
        const auto rows = display_entries(c.entries, snapshot);
        const auto full = read_full_entries(c.entries, snapshot);
        // An empty list can stand for failure because a successful call returns one row for each
        // entry, and no case is without entries.
        if (c.messages.empty()) {
            ASSERT_FALSE(rows.ok());
            EXPECT_EQ(rows.error().message, kError);
            ASSERT_FALSE(full.ok());
            EXPECT_EQ(full.error().message, kError);
            continue;
        }
        ASSERT_TRUE(rows.ok()) << rows.error().message;
        std::vector<std::string> messages;
        for (const auto& row : *rows) messages.push_back(row.message);
        EXPECT_EQ(messages, c.messages);
        // Success is all that is checked here: the details leave out unreadable entries, so their
        // number would differ from the rows.
        ASSERT_TRUE(full.ok()) << full.error().message;
    }
}

TEST_F(BatchRead, ManySourcesInOneCall) {
    // More files than one call keeps open at a time.
    std::vector<Source> sources;
    for (std::uint8_t n = 0; n < 40; ++n) sources.push_back(add_source(n, builtin("env_logger")));
    std::vector<types::IndexEntry> entries;
    // Each round visits all 40 sources before one comes up again, so a source's entries lie 40
    // places apart and its file may have been closed in between.
    for (int round = 0; round < 3; ++round) {
        for (auto& s : sources) {
            entries.push_back(push(s, "[INFO  app] r" + std::to_string(round) + "\n"));
        }
    }
    const auto rows = display_entries(entries, shared->lock()->entry_read_snapshot()).value();
    ASSERT_EQ(rows.size(), entries.size());
    // Forty rows make a round, so row 85 must read "r2". A row given another round's text would
    // show here.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].message, "r" + std::to_string(i / 40)) << i;
}

TEST_F(BatchRead, APlainTextRowIsReadOnlyAsFarAsItsCallerShows) {
    constexpr std::size_t kBound = 1000;
    auto plain = add_source(1, builtin("plaintext"));
    auto app = add_source(2, builtin("env_logger"));
    // 21000 bytes in all. A cut inside a character must not leave part of it, or a replacement
    // character, at the end of the row.
    const std::string euros = [] {
        std::string s;
        for (int i = 0; i < 7000; ++i) s += "\xE2\x82\xAC";  // three bytes each: a read ends inside one
        return s;
    }();
    struct Case {
        Source* source;
        std::string text;
        std::string message;  // whole
        // Whether the bounded read is expected to leave some of the message out.
        bool in_part;
    };
    // The bound is no exact limit: a line of 1100 bytes is over it and still comes back whole. The
    // 6000 leading spaces test the opposite end, where a partial read would hold nothing but
    // blanks and no message.
    const Case cases[] = {
        {&plain, std::string(20000, 'x') + "\n", std::string(20000, 'x'), true},
        {&plain, "2024-03-15 10:22:31 " + std::string(20000, 'y') + "\r\n", std::string(20000, 'y'), true},
        {&plain, euros + "\n", euros, true},
        {&plain, std::string(20000, 'z'), std::string(20000, 'z'), true},  // no line end
        // A head wider than a partial read holds: read whole.
        {&plain, std::string(6000, ' ') + std::string(9000, 'w') + "\n", std::string(9000, 'w'), false},
        {&plain, std::string(kBound + 100, 's') + "\n", std::string(kBound + 100, 's'), false},
        // Other formats are read whole.
        {&app, "[INFO  app] " + std::string(20000, 'e') + "\n", std::string(20000, 'e'), false},
    };
    std::vector<types::IndexEntry> entries;
    for (const auto& c : cases) entries.push_back(push(*c.source, c.text));
    const auto snapshot = shared->lock()->entry_read_snapshot();

    // The third argument is how much of a message the caller will show; the call after it has none
    // and serves as the full text to compare with.
    const auto rows = display_entries(entries, snapshot, kBound).value();
    const auto whole = display_entries(entries, snapshot).value();
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        EXPECT_EQ(whole[i].message, c.message);
        EXPECT_EQ(whole[i].message_omitted_bytes, 0u);
        if (!c.in_part) {
            EXPECT_EQ(rows[i].message, c.message);
            EXPECT_EQ(rows[i].message_omitted_bytes, 0u);
            continue;
        }
        // A shortened row is still longer than the bound, so the caller has all it wants to show
        // and can tell that there is more.
        EXPECT_GT(rows[i].message.size(), kBound);
        EXPECT_LT(rows[i].message.size(), c.message.size());
        // The row must be an exact beginning of the message, which a character cut in half or
        // replaced would break.
        EXPECT_TRUE(c.message.starts_with(rows[i].message));
        // The omitted count covers message bytes only. In the second case neither the time before
        // the message nor the carriage return and line feed after it are counted: if 5000 bytes
        // were shown, 15000 would be omitted.
        EXPECT_EQ(rows[i].message.size() + rows[i].message_omitted_bytes, c.message.size());
    }
}

}  // namespace
}  // namespace trawlex::entries
