// A session file on a disk that fills: a write that stops part-way leaves no torn line, the
// lines it could not store are counted, and storing goes on cleanly once space returns.
#include "sources/session_writer.hpp"

#include "ingest/line_batch.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace trawlex::sources::session {
namespace {

const base::Uuid kSourceId = *base::Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A disk with `room` bytes left: a write takes what fits, the next one fails with ENOSPC.
struct FillingDisk {
    std::shared_ptr<std::size_t> room = std::make_shared<std::size_t>(0);

    WriteCall call() const {
        return [room = room](int fd, const iovec* pieces, int count) -> ssize_t {
            if (*room == 0) {
                errno = ENOSPC;
                return -1;
            }
            std::vector<iovec> fitting;
            std::size_t left = *room;
            for (int i = 0; i < count && left > 0; ++i) {
                const std::size_t take = std::min(left, pieces[i].iov_len);
                fitting.push_back({pieces[i].iov_base, take});
                left -= take;
            }
            const ssize_t n = ::writev(fd, fitting.data(), static_cast<int>(fitting.size()));
            if (n > 0) *room -= static_cast<std::size_t>(n);
            return n;
        };
    }
};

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
        auto created = SessionWriter::create(paths, kSourceId, std::move(call));
        EXPECT_TRUE(created.ok()) << created.error().message;
        return std::move(created).value();
    }

    testing::TempDir home;
    Paths paths = Paths::under_home(home.path());
    FillingDisk disk;
};

// Each way of writing, with the disk filling part-way through the second line.
TEST_F(SessionWriterFullDiskTest, TornLineIsCutAndCountedAndLaterLinesFollowCleanly) {
    enum class Way { Line, Lines, Records };
    for (const Way way : {Way::Line, Way::Lines, Way::Records}) {
        SCOPED_TRACE(static_cast<int>(way));
        testing::TempDir fresh;
        paths = Paths::under_home(fresh.path());
        *disk.room = std::string("first\nsec").size();
        auto writer = open(disk.call());
        const std::vector<std::string> lines = {"first", "second", "third"};
        std::vector<std::uint64_t> offsets;
        bool failed = false;
        if (way == Way::Line) {
            for (const auto& line : lines) failed |= !writer->write_line(line).ok();
            offsets = {0};
        } else if (way == Way::Lines) {
            const std::vector<std::string_view> views(lines.begin(), lines.end());
            failed = !writer->write_lines(views, offsets).ok();
        } else {
            failed = !writer->write_records(records_of(lines), offsets).ok();
        }
        EXPECT_TRUE(failed);
        EXPECT_EQ(offsets, std::vector<std::uint64_t>{0});
        EXPECT_EQ(read_file(writer->path()), "first\n");
        EXPECT_EQ(writer->size(), 6u);
        EXPECT_EQ(writer->loss().lines, 2u);
        EXPECT_EQ(writer->loss().error_number, ENOSPC);

        *disk.room = 1000;  // space returns
        auto offset = writer->write_line("fourth");
        ASSERT_TRUE(offset.ok()) << offset.error().message;
        EXPECT_EQ(*offset, 6u);
        EXPECT_EQ(read_file(writer->path()), "first\nfourth\n");
        EXPECT_EQ(writer->loss().lines, 2u);
    }
}

// During a restart the old task's writer may still append to the same file: what it stored
// stays, and only the new writer's torn bytes go.
TEST_F(SessionWriterFullDiskTest, UndoKeepsWhatAnotherWriterAppended) {
    auto old_writer = open(::writev);
    ASSERT_TRUE(old_writer->write_line("old one").ok());
    *disk.room = 3;
    auto new_writer = open(disk.call());
    EXPECT_FALSE(new_writer->write_line("new one").ok());
    ASSERT_TRUE(old_writer->write_line("old two").ok());
    EXPECT_EQ(read_file(new_writer->path()), "old one\nold two\n");
    EXPECT_EQ(new_writer->loss().lines, 1u);
    EXPECT_EQ(old_writer->loss().lines, 0u);
}

}  // namespace
}  // namespace trawlex::sources::session
