// Splitting a file into lines: long lines in pieces, and what becomes of an unterminated end.

#include "sources/file/file_source_lines.hpp"

#include "base/unique_fd.hpp"
#include "sources/streamed_line_limit.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <fstream>
#include <string>
#include <vector>

namespace trawlex::sources::file {
namespace {

// The first case spells out its second piece as (4 << 20) + 1, so its lengths add up only while
// this limit is 16 MiB.
constexpr std::size_t kPiece = kMaxStreamedLine;

struct LinesCase {
    const char* name;
    std::string text;
    // With take, an end without a line feed is handed out as the last line; with leave it is held
    // back.
    LastLine last;
    // Line feeds count, so "one\n" is 4.
    std::vector<std::size_t> lengths;  // of the lines handed out
    bool left_unterminated;
};

void PrintTo(const LinesCase& c, std::ostream* out) { *out << c.name; }

class FileLineReaderSplits : public ::testing::TestWithParam<LinesCase> {};

TEST_P(FileLineReaderSplits, IntoLinesAndPiecesAndCountsWhatItHandedOut) {
    const auto& c = GetParam();
    trawlex::testing::TempDir dir;
    const auto path = dir / "app.log";
    // The temporary stream is destroyed at the end of this statement, which flushes the text
    // before the file is opened for reading.
    std::ofstream(path, std::ios::binary) << c.text;
    base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);

    FileLineReader reader(fd.get(), c.last);
    std::vector<std::size_t> lengths;
    std::uint64_t offset = 0;
    for (;;) {
        auto line = reader.next_line();
        ASSERT_TRUE(line.ok()) << line.error().message;
        // An empty value ends the loop, also when an unterminated rest stays behind.
        if (!line.value()) break;
        // Each piece is the file's bytes at its offset.
        EXPECT_EQ(*line.value(), std::string_view(c.text).substr(offset, line.value()->size()));
        offset += line.value()->size();
        lengths.push_back(line.value()->size());
    }
    EXPECT_EQ(lengths, c.lengths);
    // Bytes held back are not counted: "one\ntwo" with leave gives 4, not 7.
    EXPECT_EQ(reader.consumed(), offset);
    EXPECT_EQ(reader.left_unterminated(), c.left_unterminated);
}

// The length includes the line feed and must be at least 1, since 0 would wrap around.
std::string with_newline(std::size_t length, char fill) { return std::string(length - 1, fill) + "\n"; }

// A line of exactly one piece leaves its line feed over, which comes out as a piece of 1 byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileLineReaderSplits,
    ::testing::Values(
        LinesCase{"LongLineInPieces", with_newline((20 << 20) + 1, 'a') + "next\n", LastLine::take,
                  {kPiece, (4 << 20) + 1, 5}, false},
        LinesCase{"LongLineOfExactlyOnePieceAndItsLineFeed", std::string(kPiece, 'b') + "\n", LastLine::take,
                  {kPiece, 1}, false},
        LinesCase{"UnterminatedEndTaken", "one\ntwo", LastLine::take, {4, 3}, false},
        LinesCase{"UnterminatedEndLeft", "one\ntwo", LastLine::leave, {4}, true},
        // The pieces already cut stay handed out; only the rest waits.
        LinesCase{"UnterminatedLongEndLeft", std::string(kPiece + 10, 'c'), LastLine::leave, {kPiece}, true},
        LinesCase{"TerminatedEndLeavesNothing", "one\ntwo\n", LastLine::leave, {4, 4}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trawlex::sources::file
