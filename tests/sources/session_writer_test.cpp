/*
 * Checks session writers made directly by SessionWriter::create, using real files under a
 * temporary home directory. Single-writer tests cover the modes of what is created, the offsets
 * returned for lines, and appending to a file that already has content. A threaded test then has
 * three writers share a file and looks up their lines at the offsets they reported. The last test
 * blocks creation in two ways and compares the error text.
 */
#include "sources/session_writer.hpp"

#include "sources/session_directory.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace trawlex::sources::session {
namespace {

// Must stay a valid UUID, as the parse result is used unchecked, and must match the file name
// spelled out in the fixture.
const base::Uuid kSourceId = *base::Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");

// Yields an empty string when the file cannot be opened, so a missing file shows up as a content
// mismatch.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// Keeps the set-id and sticky bits along with the permissions, so the comparisons below are exact
// about all of them.
unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Declaration order matters: home feeds paths, which feeds file.
class SessionWriterTest : public ::testing::Test {
protected:
    testing::TempDir home;
    Paths paths = Paths::under_home(home.path());
    std::filesystem::path file = paths.session_dir() / "0f8fad5b-d9cb-469f-a165-70867728950e.log";
};

// Creation alone must leave the directories at 0700 on all four levels and an empty file at 0600,
// before any line arrives.
TEST_F(SessionWriterTest, NewSourceCreatesPrivateDirectoryAndEmptyFile) {
    EXPECT_EQ(session_dir(paths), home.path() / ".local/share/trawlex/sessions");
    auto writer = SessionWriter::create(paths, kSourceId);
    ASSERT_TRUE(writer.ok()) << writer.error().message;
    EXPECT_EQ((*writer)->path(), file);
    EXPECT_EQ((*writer)->size(), 0u);
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    for (const char* dir : {".local", ".local/share", ".local/share/trawlex", ".local/share/trawlex/sessions"})
        EXPECT_EQ(mode_of(home / dir), 0700u) << dir;
    EXPECT_EQ(mode_of(file), 0600u);
}

// The newline counts towards the offsets: 3 + 1 bytes put the second line at 4, and 2 + 1 more
// bring the size to 7.
TEST_F(SessionWriterTest, LinesStartAtTheirOffsetsAndStayAfterClose) {
    auto created = SessionWriter::create(paths, kSourceId);
    ASSERT_TRUE(created.ok()) << created.error().message;
    std::unique_ptr<SessionWriter> writer = std::move(created).value();
    ingest::SessionWriter& as_ingest = *writer;

    auto first = as_ingest.write_line("abc");
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(*first, 0u);
    EXPECT_EQ(writer->size(), 4u);
    auto second = as_ingest.write_line("de");
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second, 4u);
    EXPECT_EQ(writer->size(), 7u);

    // From here as_ingest refers to a destroyed object, so only the file may be examined.
    writer.reset();  // the source stops; its file stays
    EXPECT_EQ(read_file(file), "abc\nde\n");
}

TEST_F(SessionWriterTest, ReopenedFileAppendsAfterEarlierBytes) {
    // Needed first because write_file cannot create the missing parent directories.
    ASSERT_TRUE(create_private_directories(paths.session_dir()).ok());
    const std::string earlier(120, 'x');
    write_file(file, earlier);

    auto writer = SessionWriter::create(paths, kSourceId);
    ASSERT_TRUE(writer.ok()) << writer.error().message;
    EXPECT_EQ((*writer)->size(), 120u);
    auto offset = (*writer)->write_line("next");
    ASSERT_TRUE(offset.ok());
    // The old content has no final newline, and the writer adds none: the new line begins at byte
    // 120 exactly.
    EXPECT_EQ(*offset, 120u);
    EXPECT_EQ(read_file(file), earlier + "next\n");
}

// A restart opens a second writer while the old task may still write: each offset must be
// where its own line landed, not where the writer last thought the file ended, for single
// lines and for batches alike.
TEST_F(SessionWriterTest, TwoWritersOnOneFileKeepTrueOffsets) {
    // All the writers, including the third one below, open the file while it is still empty. An
    // offset computed only from a writer's own bytes would therefore go wrong as soon as another
    // one appends.
    auto old_run = SessionWriter::create(paths, kSourceId);
    auto new_run = SessionWriter::create(paths, kSourceId);
    ASSERT_TRUE(old_run.ok() && new_run.ok());

    struct Written {
        std::uint64_t offset;
        std::string line;
    };
    auto write_many = [](SessionWriter& w, const std::string& tag, std::vector<Written>& out) {
        for (int i = 0; i < 2000; ++i) {
            std::string line = tag + " line " + std::to_string(i);
            auto offset = w.write_line(line);
            ASSERT_TRUE(offset.ok()) << offset.error().message;
            out.push_back({*offset, std::move(line)});
        }
    };
    // The old run stores batches that take more than one write each.
    auto write_batches = [](SessionWriter& w, const std::string& tag, std::vector<Written>& out) {
        // Gives batches of 700, 700 and 600 lines.
        for (int start = 0; start < 2000; start += 700) {
            std::vector<std::string> lines;
            for (int i = start; i < std::min(start + 700, 2000); ++i) lines.push_back(tag + " line " + std::to_string(i));
            // Made after the loop that fills lines, since growth of that vector could move the
            // strings the views point to.
            const std::vector<std::string_view> views(lines.begin(), lines.end());
            std::vector<std::uint64_t> offsets;
            auto written = w.write_lines(views, offsets);
            ASSERT_TRUE(written.ok()) << written.error().message;
            ASSERT_EQ(offsets.size(), lines.size());
            // The strings are given away only after write_lines returns, because the views refer
            // to them until then.
            for (std::size_t i = 0; i < lines.size(); ++i) out.push_back({offsets[i], std::move(lines[i])});
        }
    };
    // A third stores its records in whole buffers.
    auto records_run = SessionWriter::create(paths, kSourceId);
    ASSERT_TRUE(records_run.ok());
    auto write_records = [](SessionWriter& w, const std::string& tag, std::vector<Written>& out) {
        // The last of the seven batches is shorter, with 200 records, so a partly filled round is
        // covered too.
        for (int start = 0; start < 2000; start += 300) {
            ingest::LineBatch records;
            std::vector<std::string> lines;
            for (int i = start; i < std::min(start + 300, 2000); ++i) {
                lines.push_back(tag + " line " + std::to_string(i));
                records.add(lines.back() + "\n");
            }
            std::vector<std::uint64_t> offsets;
            auto written = w.write_records(records, offsets);
            ASSERT_TRUE(written.ok()) << written.error().message;
            ASSERT_EQ(offsets.size(), lines.size());
            for (std::size_t i = 0; i < lines.size(); ++i) out.push_back({offsets[i], std::move(lines[i])});
            // The size must follow this writer's own last record even if others have since made
            // the file longer. For a 10-byte line at offset 50 it would be 61.
            EXPECT_EQ(w.size(), out.back().offset + out.back().line.size() + 1);
        }
    };
    std::vector<Written> old_lines, new_lines, record_lines;
    // No lock is needed: a thread touches its own writer and vector, and the main thread reads the
    // vectors only after joining.
    std::thread other([&] { write_batches(**old_run, "old", old_lines); });
    std::thread third([&] { write_records(**records_run, "rec", record_lines); });
    write_many(**new_run, "new", new_lines);
    other.join();
    third.join();

    const std::string content = read_file(file);
    // Guards against a lambda that an ASSERT ended early, as that does not stop the test itself.
    ASSERT_EQ(old_lines.size() + new_lines.size() + record_lines.size(), 6000u);
    for (const auto* lines : {&old_lines, &new_lines, &record_lines}) {
        for (const Written& w : *lines) {
            // Checked before substr, which would throw for an offset past the end of the content.
            ASSERT_LE(w.offset + w.line.size() + 1, content.size());
            ASSERT_EQ(content.substr(w.offset, w.line.size() + 1), w.line + "\n");
        }
    }
}

// The message must be the system's text and its number alone, without the path or the step that
// failed.
TEST_F(SessionWriterTest, CreationErrorsAreTheSystemsText) {
    struct Case {
        const char* name;
        std::filesystem::path blocker;  // what stands in the way
        bool as_directory;
        std::string expected;
    };
    const Case cases[] = {
        {"file where a directory belongs", home / ".local/share/trawlex", false, "Not a directory (os error 20)"},
        {"directory where the file belongs", file, true, "Is a directory (os error 21)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir case_home;
        const Paths case_paths = Paths::under_home(case_home.path());
        // Moves the blocker from the fixture's home to the same relative place in this case's own
        // home, so the cases stay independent.
        const auto blocker = case_home.path() / c.blocker.lexically_relative(home.path());
        // A blocking directory is created in full, while for a blocking file only its parents are
        // made and the empty file follows.
        std::filesystem::create_directories(c.as_directory ? blocker : blocker.parent_path());
        if (!c.as_directory) write_file(blocker, "");

        auto writer = SessionWriter::create(case_paths, kSourceId);
        ASSERT_FALSE(writer.ok());
        EXPECT_EQ(writer.error().message, c.expected);
    }
}

}  // namespace
}  // namespace trawlex::sources::session
