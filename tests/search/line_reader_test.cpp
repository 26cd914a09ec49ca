// Reading lines forward through a small buffer: lines across refills, lines longer than the
// buffer, a last line without its "\n", passing over lines, and lines longer than the cap.

#include "search/line_reader.hpp"
#include "search_fixture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace trawlex::search::engine {
namespace {

// The expected answer, worked out without the reader: each piece keeps its "\n" and the last one
// may lack it. "a\nb" gives "a\n" and "b", and an empty text gives nothing.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t nl = text.find('\n', start);
        // One past the "\n", so start moves on in each round and an empty line comes out as "\n".
        // No piece has length 0, which leaves that length free to mean the end of the file.
        const std::size_t stop = nl == std::string::npos ? text.size() : nl + 1;
        out.push_back(text.substr(start, stop - start));
        start = stop;
    }
    return out;
}

class LineReaderTest : public ::testing::Test {
protected:
    // The descriptor is also kept in fd_, so TearDown closes it when an ASSERT leaves the test
    // early. A second call overwrites fd_, so a test that opens in a loop has to close the old one
    // first.
    int open_text(const std::string& text) {
        const auto path = dir / "lines.log";
        search_test::write_file(path, text);
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        return fd_;
    }
    void TearDown() override {
        if (fd_ >= 0) ::close(fd_);
    }

    search_test::TempDir dir;
    int fd_ = -1;
};

// Holds an empty line, a 40-byte line that is longer than the small buffers, a "\r\n" ending whose
// "\r" counts as part of the line, and a last line without "\n".
const std::string kText = "a\nbb\n\nccccccccccccccccccccc\ndddd\n" + std::string(40, 'e') + "\nf\r\nlast";

TEST_F(LineReaderTest, ReadsEveryLineAtEveryBufferSize) {
    const auto expected = split_lines(kText);
    // Size 1 puts a buffer edge after every byte, while 1 << 20 takes the whole text at once.
    for (std::size_t size : {1u, 2u, 3u, 5u, 8u, 64u, 1u << 20}) {
        const int fd = open_text(kText);
        ASSERT_GE(fd, 0);
        LineReader reader(fd, size);
        std::vector<std::string> got;
        for (auto line = reader.read_line(); line.length != 0; line = reader.read_line()) {
            EXPECT_EQ(line.length, line.text.size());
            got.emplace_back(line.text);
        }
        EXPECT_EQ(got, expected) << "buffer " << size;
        // Reading once more after the end still reports the end.
        EXPECT_EQ(reader.read_line().length, 0u);
        ::close(fd_);
        // Marks the descriptor as closed. Otherwise TearDown could close the same number again
        // after an ASSERT on the next open.
        fd_ = -1;
    }
}

TEST_F(LineReaderTest, SkipsAndReadsInTurn) {
    const auto lines = split_lines(kText);
    for (std::size_t size : {1u, 3u, 7u, 64u}) {
        const int fd = open_text(kText);
        ASSERT_GE(fd, 0);
        LineReader reader(fd, size);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // Skipped and read lines alternate, so a skip that stops a byte early or late shows up
            // in the text of the next read as well as in its own length.
            if (i % 2 == 0) {
                EXPECT_EQ(reader.skip_line(), lines[i].size()) << "buffer " << size << " line " << i;
            } else {
                EXPECT_EQ(reader.read_line().text, lines[i]) << "buffer " << size << " line " << i;
            }
        }
        EXPECT_EQ(reader.skip_line(), 0u);
        ::close(fd_);
        fd_ = -1;
    }
}

TEST_F(LineReaderTest, KeepsOnlyTheStartOfLongLines) {
    // Cap 10: longer lines give their first 10 bytes and their whole length, so the lines after
    // them are still read from where they start.
    const std::string text = "ab\n" + std::string(50, 'x') + "\n0123456789\ncd\n" + std::string(30, 'y');
    // The length counts the whole line with its "\n": 50 x's give 51. "0123456789" fills the cap
    // exactly, so its "\n" is cut from the text but still counted, giving 11.
    const std::vector<std::pair<std::string, std::uint64_t>> expected = {
        {"ab\n", 3}, {std::string(10, 'x'), 51}, {"0123456789", 11}, {"cd\n", 3}, {std::string(10, 'y'), 30}};
    // Sizes on both sides of the cap of 10, so a long line is cut within one buffer as well as
    // across several refills.
    for (std::size_t size : {1u, 3u, 8u, 16u, 64u, 1u << 20}) {
        const int fd = open_text(text);
        ASSERT_GE(fd, 0);
        LineReader reader(fd, size, 10);
        std::vector<std::pair<std::string, std::uint64_t>> got;
        for (auto line = reader.read_line(); line.length != 0; line = reader.read_line()) {
            got.emplace_back(std::string(line.text), line.length);
        }
        EXPECT_EQ(got, expected) << "buffer " << size;
        ::close(fd_);
        fd_ = -1;
    }
}

TEST_F(LineReaderTest, EmptyFile) {
    const int fd = open_text("");
    ASSERT_GE(fd, 0);
    LineReader reader(fd, 16);
    EXPECT_EQ(reader.read_line().length, 0u);
    EXPECT_EQ(reader.skip_line(), 0u);
}

}  // namespace
}  // namespace trawlex::search::engine
