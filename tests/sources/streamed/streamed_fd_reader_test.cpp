/*
 * Feeds bytes through a pipe to FdLineReader and checks how they turn into lines, how an over-long
 * line is cut, and how an interrupt ends a waiting read. The reader takes over the read end, while
 * the test keeps the write end and must close it for the reader to see the end of input.
 */
#include "sources/streamed/streamed_fd_reader.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <future>
#include <thread>

namespace trawlex::sources {
namespace {

struct PipePair {
    base::UniqueFd read_end, write_end;
    PipePair() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read_end.reset(fds[0]);
        write_end.reset(fds[1]);
    }
};

// An empty optional marks the end, whereas an empty string is a real line. An error also returns,
// after failing the test, so a broken reader cannot keep the loop going.
std::vector<std::string> read_all(FdLineReader& reader) {
    std::vector<std::string> lines;
    for (;;) {
        auto line = reader.read_line();
        EXPECT_TRUE(line.ok());
        if (!line.ok() || !line.value()) return lines;
        lines.push_back(*line.value());
    }
}

TEST(FdLineReader, SplitsLines) {
    struct Case {
        std::string input;
        std::vector<std::string> lines;
    };
    // A `\r` is dropped only right before `\n`: "b\r\n" gives "b", but "a\rb" and a final "end\r"
    // keep it. Invalid UTF-8 becomes U+FFFD, the bytes EF BF BD. An unterminated last line still
    // counts, while a final newline adds no empty line.
    const Case cases[] = {
        {"a\nb\r\nc", {"a", "b", "c"}},
        {"a\n", {"a"}},
        {"\n\n", {"", ""}},
        {"a\rb\n", {"a\rb"}},
        {"end\r", {"end\r"}},
        {"x\xff" "y\n\xc3\n", {"x\xEF\xBF\xBDy", "\xEF\xBF\xBD"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        PipePair p;
        // Writing everything before reading needs no second thread, since these few bytes fit in
        // the pipe's buffer.
        ASSERT_EQ(::write(p.write_end.get(), c.input.data(), c.input.size()), ssize_t(c.input.size()));
        p.write_end.reset();
        auto interrupt = InputInterrupt::create();
        ASSERT_TRUE(interrupt.ok());
        // A small buffer, so lines cross refills.
        FdLineReader reader(std::move(p.read_end), interrupt.value(), 2);
        EXPECT_EQ(read_all(reader), c.lines) << c.input;
    }
}

TEST(FdLineReader, ALineLongerThanTheLimitComesInPieces) {
    PipePair p;
    const std::string line(FdLineReader::kMaxLine + 10, 'x');
    // The line may be larger than the pipe can hold, so a write on the test thread could block
    // with nobody reading. The thread feeds the pipe while read_all() drains it.
    std::thread writer([&] {
        (void)!::write(p.write_end.get(), line.data(), line.size());
        (void)!::write(p.write_end.get(), "\n", 1);
        p.write_end.reset();
    });
    auto interrupt = InputInterrupt::create();
    FdLineReader reader(std::move(p.read_end), interrupt.value());
    const auto lines = read_all(reader);
    writer.join();
    // The newline ends the 10-character remainder and does not add a third, empty piece.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), FdLineReader::kMaxLine);
    EXPECT_EQ(lines[1].size(), 10u);
}

TEST(FdLineReader, TheInterruptEndsABlockedRead) {
    PipePair p;
    auto interrupt = InputInterrupt::create();
    ASSERT_TRUE(interrupt.ok());
    FdLineReader reader(std::move(p.read_end), interrupt.value());
    auto pending = std::async(std::launch::async, [&] { return reader.read_line(); });
    // Nothing is written and the write end stays open, so only the interrupt can finish this read.
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    interrupt.value()->raise();
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto line = pending.get();
    // An interrupt looks like the end of input: a successful result without a line, not an error.
    ASSERT_TRUE(line.ok());
    EXPECT_FALSE(line.value().has_value());
}

}  // namespace
}  // namespace trawlex::sources
