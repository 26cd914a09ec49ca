/*
 * Checks session writers against real files under a temporary home directory. The first tests
 * follow one writer from creation to a file that outlives it, then let several append to the same
 * file at once and use the returned offsets to find their lines again. The full-disk tests hand
 * open_writer a replacement for writev that runs out of room, so that a write breaks off at a
 * chosen byte. Both fixtures get their writers from a SessionFiles object, and the main evidence
 * is the file read back from disk, compared with the offsets, size and losses the writer reports.
 */
#include "sources/session/session_writer.hpp"

#include "ingest/line_batch.hpp"
#include "sources/session/session_directory.hpp"
#include "sources/session/session_files.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace trawlex::sources::session {
namespace {

// The fixture's expected file name repeats this text, so the two must change together. The parse
// result is dereferenced unchecked, so the literal has to stay a valid UUID.
const base::Uuid kSourceId = *base::Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");

// A file that cannot be opened reads as an empty string, so a comparison with non-empty text also
// proves that the file exists.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces whatever the file held. The stream is a temporary, so it is flushed and closed before
// the function returns and a writer opened next sees all the bytes.
void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// The mask drops the file type and keeps the permission, set-id and sticky bits, so a stray
// special bit would also fail a comparison with 0700 or 0600. If stat fails, the zeroed struct
// yields 0 after the failure is recorded.
unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// The members initialise in this order: paths needs home, and file needs paths. Destruction runs
// backwards, so the temporary directory goes last.
class SessionWriterTest : public ::testing::Test {
protected:
    testing::TempDir home;
    Paths paths = Paths::under_home(home.path());
    std::filesystem::path file = paths.session_dir() / "0f8fad5b-d9cb-469f-a165-70867728950e.log";
    SessionFiles sessions;
};

// Opening a writer is enough to create the whole chain from .local down, and each level must be
// closed to other users, not just the last one. The file exists with size 0 before any line is
// written.
TEST_F(SessionWriterTest, NewSourceCreatesPrivateDirectoryAndEmptyFile) {
    EXPECT_EQ(session_dir(paths), home.path() / ".local/share/trawlex/sessions");
    auto writer = sessions.open_writer(paths, kSourceId);
    ASSERT_TRUE(writer.ok()) << writer.error().message;
    EXPECT_EQ((*writer)->path(), file);
    EXPECT_EQ((*writer)->size(), 0u);
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    for (const char* dir : {".local", ".local/share", ".local/share/trawlex", ".local/share/trawlex/sessions"})
        EXPECT_EQ(mode_of(home / dir), 0700u) << dir;
    EXPECT_EQ(mode_of(file), 0600u);
}

// An offset is where a line begins and size is where the next one would begin, newline included:
// "abc" lands at 0 and takes 4 bytes, so "de" lands at 4 and the size becomes 7.
TEST_F(SessionWriterTest, LinesStartAtTheirOffsetsAndStayAfterClose) {
    auto created = sessions.open_writer(paths, kSourceId);
    ASSERT_TRUE(created.ok()) << created.error().message;
    std::unique_ptr<SessionWriter> writer = std::move(created).value();
    // Writing goes through the ingest interface while size is read from the concrete class, so
    // both views must agree on one state. The reference dies with the writer at the reset below.
    ingest::SessionWriter& as_ingest = *writer;

    auto first = as_ingest.write_line("abc");
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(*first, 0u);
    EXPECT_EQ(writer->size(), 4u);
    auto second = as_ingest.write_line("de");
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second, 4u);
    EXPECT_EQ(writer->size(), 7u);

    writer.reset();  // the source stops; its file stays
    EXPECT_EQ(read_file(file), "abc\nde\n");
}

TEST_F(SessionWriterTest, ReopenedFileAppendsAfterEarlierBytes) {
    // The plain ofstream in write_file creates no directories, so they must exist before the
    // earlier file can be put in place.
    ASSERT_TRUE(create_private_directories(paths.session_dir()).ok());
    const std::string earlier(120, 'x');
    write_file(file, earlier);

    auto writer = sessions.open_writer(paths, kSourceId);
    ASSERT_TRUE(writer.ok()) << writer.error().message;
    // The size starts from what the file already holds, not from zero. The 120 earlier bytes end
    // without a newline and none is added for them, so "next" follows directly at offset 120.
    EXPECT_EQ((*writer)->size(), 120u);
    auto offset = (*writer)->write_line("next");
    ASSERT_TRUE(offset.ok());
    EXPECT_EQ(*offset, 120u);
    EXPECT_EQ(read_file(file), earlier + "next\n");
}

// A restart opens a second writer while the old task may still write: each offset must be
// where its own line landed, not where the writer last thought the file ended, for single
// lines and for batches alike.
TEST_F(SessionWriterTest, TwoWritersOnOneFileKeepTrueOffsets) {
    // The writers are opened before anything is stored, so none can learn the later end of the
    // file from its opening.
    auto old_run = sessions.open_writer(paths, kSourceId);
    auto new_run = sessions.open_writer(paths, kSourceId);
    ASSERT_TRUE(old_run.ok() && new_run.ok());

    // Pairs a line with the offset its writer reported, to be checked once all the writers have
    // finished.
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
        // The starts are 0, 700 and 1400, so the batches hold 700, 700 and 600 lines.
        for (int start = 0; start < 2000; start += 700) {
            std::vector<std::string> lines;
            for (int i = start; i < std::min(start + 700, 2000); ++i) lines.push_back(tag + " line " + std::to_string(i));
            // The views point into the strings of lines, so they are built only after the vector
            // has stopped growing.
            const std::vector<std::string_view> views(lines.begin(), lines.end());
            std::vector<std::uint64_t> offsets;
            auto written = w.write_lines(views, offsets);
            ASSERT_TRUE(written.ok()) << written.error().message;
            ASSERT_EQ(offsets.size(), lines.size());
            // Moving the strings out is possible only now: the views are invalid afterwards, and
            // write_lines has already used them.
            for (std::size_t i = 0; i < lines.size(); ++i) out.push_back({offsets[i], std::move(lines[i])});
        }
    };
    // A third stores its records in whole buffers.
    auto records_run = sessions.open_writer(paths, kSourceId);
    ASSERT_TRUE(records_run.ok());
    auto write_records = [](SessionWriter& w, const std::string& tag, std::vector<Written>& out) {
        // Seven batches: six of 300 records and a last one of 200. Here a record carries its own
        // newline, unlike the lines given to write_line and write_lines.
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
            // Other writers may have appended since, so size must mean the end of this writer's
            // own last record, not the current end of the file.
            EXPECT_EQ(w.size(), out.back().offset + out.back().line.size() + 1);
        }
    };
    std::vector<Written> old_lines, new_lines, record_lines;
    // Each thread has its own writer and its own result vector, so the file is all they share and
    // the test needs no lock. The vectors may be read only after both joins.
    std::thread other([&] { write_batches(**old_run, "old", old_lines); });
    std::thread third([&] { write_records(**records_run, "rec", record_lines); });
    write_many(**new_run, "new", new_lines);
    other.join();
    third.join();

    const std::string content = read_file(file);
    // An ASSERT inside a lambda leaves only that lambda, so the total of 3 times 2000 confirms
    // that every writer got to its end.
    ASSERT_EQ(old_lines.size() + new_lines.size() + record_lines.size(), 6000u);
    for (const auto* lines : {&old_lines, &new_lines, &record_lines}) {
        for (const Written& w : *lines) {
            // The bound comes first because substr throws when the offset lies past the end and
            // silently shortens its result when the length does.
            ASSERT_LE(w.offset + w.line.size() + 1, content.size());
            ASSERT_EQ(content.substr(w.offset, w.line.size() + 1), w.line + "\n");
        }
    }
}

// The expected path is the entry that blocks creation, which in the first case is the trawlex
// level and not the sessions directory below it.
TEST_F(SessionWriterTest, CreationErrorsNameThePathWithTheSystemsText) {
    struct Case {
        const char* name;
        std::filesystem::path blocker;  // what stands in the way
        bool as_directory;
        std::string expected;
    };
    const Case cases[] = {
        {"file where a directory belongs", home / ".local/share/trawlex", false,
         "cannot create directory {blocker}: Not a directory (os error 20)"},
        {"directory where the file belongs", file, true, "cannot open session file {blocker}: Is a directory (os error 21)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir case_home;
        const Paths case_paths = Paths::under_home(case_home.path());
        // The table is written against the fixture's home, but each case runs in its own. The
        // relative part, such as .local/share/trawlex, is carried over so that one case's blocker
        // cannot disturb the next.
        const auto blocker = case_home.path() / c.blocker.lexically_relative(home.path());
        std::filesystem::create_directories(c.as_directory ? blocker : blocker.parent_path());
        if (!c.as_directory) write_file(blocker, "");

        auto writer = sessions.open_writer(case_paths, kSourceId);
        ASSERT_FALSE(writer.ok());
        std::string expected = c.expected;
        // The 9 is the length of the placeholder, braces included.
        expected.replace(expected.find("{blocker}"), 9, blocker.string());
        EXPECT_EQ(writer.error().message, expected);
    }
}

// A session file on a disk that fills: a write that stops part-way leaves no torn line, the
// lines it could not store are counted, and storing goes on cleanly once space returns.

// A disk with `room` bytes left: a write takes what fits, the next one fails with ENOSPC.
struct FillingDisk {
    // Shared with the callables made from it, so a test can change the room after a writer has
    // taken its callable.
    std::shared_ptr<std::size_t> room = std::make_shared<std::size_t>(0);

    WriteCall call() const {
        return [room = room](int fd, const iovec* pieces, int count) -> ssize_t {
            // Failing only at zero room gives the sequence a writer must cope with: first a short
            // count without an error, then ENOSPC on the attempt to write the rest.
            if (*room == 0) {
                errno = ENOSPC;
                return -1;
            }
            std::vector<iovec> fitting;
            std::size_t left = *room;
            for (int i = 0; i < count && left > 0; ++i) {
                // Cuts the piece that crosses the limit and drops those after it. With 3 bytes of
                // room, pieces of 7 and 1 bytes become a single piece of 3.
                const std::size_t take = std::min(left, pieces[i].iov_len);
                fitting.push_back({pieces[i].iov_base, take});
                left -= take;
            }
            const ssize_t n = ::writev(fd, fitting.data(), static_cast<int>(fitting.size()));
            // Charges what really reached the file. A result of -1 must not be converted to an
            // unsigned size, hence the check. Room is not given back when a writer cuts its file.
            if (n > 0) *room -= static_cast<std::size_t>(n);
            return n;
        };
    }
};

// Fills the batch through its buffer, where write_records in the test above uses add. The newline
// goes in before end_line, so it belongs to the record.
ingest::LineBatch records_of(const std::vector<std::string>& lines) {
    ingest::LineBatch batch;
    for (const auto& line : lines) {
        batch.buffer().append(line);
        batch.buffer().push_back('\n');
        batch.end_line();
    }
    return batch;
}

class SessionWriterFullDiskTest : public ::testing::Test {
protected:
    std::unique_ptr<SessionWriter> open(WriteCall call) {
        auto created = sessions->open_writer(paths, kSourceId, std::move(call));
        // An ASSERT cannot be used in a function that returns a value, so a failure here is
        // recorded with EXPECT.
        EXPECT_TRUE(created.ok()) << created.error().message;
        return std::move(created).value();
    }

    testing::TempDir home;
    Paths paths = Paths::under_home(home.path());
    std::unique_ptr<SessionFiles> sessions = std::make_unique<SessionFiles>();
    FillingDisk disk;
};

// Each way of writing, with the disk filling part-way through the second line.
TEST_F(SessionWriterFullDiskTest, TornLineIsCutAndCountedAndLaterLinesFollowCleanly) {
    enum class Way { Line, Lines, Records };
    for (const Way way : {Way::Line, Way::Lines, Way::Records}) {
        SCOPED_TRACE(static_cast<int>(way));
        testing::TempDir fresh;
        paths = Paths::under_home(fresh.path());
        sessions = std::make_unique<SessionFiles>();
        *disk.room = std::string("first\nsec").size();
        // The room is 9 bytes: "first" and its newline take 6, and the 3 left take "sec". The new
        // home and SessionFiles keep one way's results out of the next.
        auto writer = open(disk.call());
        const std::vector<std::string> lines = {"first", "second", "third"};
        std::vector<std::uint64_t> offsets;
        bool failed = false;
        if (way == Way::Line) {
            // The |= still evaluates the call after a failure, so "third" is attempted too and
            // joins the count of lost lines.
            for (const auto& line : lines) failed |= !writer->write_line(line).ok();
            // write_line fills no vector, so the value is set by hand and the shared offsets check
            // below bears only on the two batch ways.
            offsets = {0};
        } else if (way == Way::Lines) {
            const std::vector<std::string_view> views(lines.begin(), lines.end());
            failed = !writer->write_lines(views, offsets).ok();
        } else {
            failed = !writer->write_records(records_of(lines), offsets).ok();
        }
        EXPECT_TRUE(failed);
        // A failed batch still reports the offsets of the lines it stored, and of no others.
        EXPECT_EQ(offsets, std::vector<std::uint64_t>{0});
        EXPECT_EQ(read_file(writer->path()), "first\n");
        EXPECT_EQ(writer->size(), 6u);
        // "second" was torn and "third" found no room, which makes two.
        EXPECT_EQ(writer->loss().lines, 2u);
        EXPECT_EQ(writer->loss().error_number, ENOSPC);

        *disk.room = 1000;  // space returns
        auto offset = writer->write_line("fourth");
        ASSERT_TRUE(offset.ok()) << offset.error().message;
        // The offset is 6, right after "first", so the bytes of "sec" left no gap. The loss count
        // below stays at 2 because a later success does not clear it.
        EXPECT_EQ(*offset, 6u);
        EXPECT_EQ(read_file(writer->path()), "first\nfourth\n");
        EXPECT_EQ(writer->loss().lines, 2u);
    }
}

// During a restart the old task's writer may still append to the same file: what it stored
// stays, and only the new writer's torn bytes go.
TEST_F(SessionWriterFullDiskTest, UndoKeepsWhatAnotherWriterAppended) {
    // This writer uses the real writev and is not bound by the disk's room, so only the second
    // writer runs out.
    auto old_writer = open(::writev);
    ASSERT_TRUE(old_writer->write_line("old one").ok());
    *disk.room = 3;
    auto new_writer = open(disk.call());
    // Stores "new", fails on the rest and must remove those 3 bytes before returning. Otherwise
    // the next append would give "newold two", and cutting too far back would lose "old one".
    EXPECT_FALSE(new_writer->write_line("new one").ok());
    ASSERT_TRUE(old_writer->write_line("old two").ok());
    EXPECT_EQ(read_file(new_writer->path()), "old one\nold two\n");
    EXPECT_EQ(new_writer->loss().lines, 1u);
    EXPECT_EQ(old_writer->loss().lines, 0u);
}

}  // namespace
}  // namespace trawlex::sources::session
