/*
 * Runs the stdin source on a pipe, where closing the write end means end of input and leaving it
 * open means an idle terminal. The source runs on the fixture's runtime until the input ends or
 * the test sends the stop. Each test then compares the index, the session file or the channel with
 * what was written.
 */
#include "sources/streamed/stdin_source.hpp"

#include "sources/stream_kind_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace trawlex::sources::stdin {
namespace {

using testing::read_file;

// The test stands in for the terminal: it writes the pipe that the source reads.
struct StdinFixture : testing::StreamKindFixture {
    base::UniqueFd read_end, write_end;
    std::optional<StopSender> stop;

    StdinFixture() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read_end.reset(fds[0]);
        write_end.reset(fds[1]);
    }
    std::future<base::Result<void>> start() {
        auto [sender, receiver] = make_stop_signal();
        // Kept in the fixture because dropping the sender also counts as a stop and would end the
        // source as soon as start() returned.
        stop.emplace(std::move(sender));
        return testing::start(rt, run_stdin_source(paths, task, std::move(receiver), rt.pool(), read_end.get()));
    }
    void write(const std::string& bytes) {
        ASSERT_EQ(::write(write_end.get(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
};

TEST(StdinSource, EndOfInputAtOnceEndsWithNothingSent) {
    StdinFixture f;
    // With the write end closed before the start, the first read already meets the end of input.
    f.write_end.reset();
    auto done = f.start();
    ASSERT_TRUE(testing::finished_ok(done));
    EXPECT_EQ(f.total(), 0u);
    EXPECT_TRUE(f.channel->messages().empty());
}

TEST(StdinSource, LinesUntilTheEndAreStoredInOrderWithoutStatuses) {
    StdinFixture f;
    auto done = f.start();
    // The empty line and the line of three spaces must leave no trace: the total stops at 1 here,
    // and the session file has no blank lines.
    f.write("{\"level\":\"info\",\"msg\":\"1\"}\n\n   \n");
    ASSERT_TRUE(testing::eventually([&] { return f.total() == 1; }));
    // The last line has no newline; the end of input completes it, and the session file gets the
    // newline added.
    f.write("{\"level\":\"info\",\"msg\":\"2\"}\n{\"level\":\"info\",\"msg\":\"3\"}");
    f.write_end.reset();
    ASSERT_TRUE(testing::finished_ok(done));
    EXPECT_EQ(f.total(), 3u);
    EXPECT_EQ(read_file(f.session_file()),
              "{\"level\":\"info\",\"msg\":\"1\"}\n{\"level\":\"info\",\"msg\":\"2\"}\n{\"level\":\"info\",\"msg\":\"3\"}\n");
    EXPECT_EQ(f.count_messages("sourceStatus"), 0u);
}

TEST(StdinSource, StopWhileTheInputIsIdleEndsTheTaskAndKeepsTheDescriptor) {
    StdinFixture f;
    auto done = f.start();
    f.write("2024-01-01 10:00:00 waiting for more\n");
    // Polls the file, not the index: a plain-text entry can be held back for continuation lines,
    // so the total is only checked after the stop has forced the last flush.
    ASSERT_TRUE(testing::eventually([&] { return !read_file(f.session_file()).empty(); }));
    f.stop->send();
    ASSERT_TRUE(testing::finished_ok(done));
    EXPECT_EQ(f.total(), 1u);
    // The source read a duplicate: the process's own descriptor is still open.
    EXPECT_NE(::fcntl(f.read_end.get(), F_GETFD), -1);
}

}  // namespace
}  // namespace trawlex::sources::stdin
