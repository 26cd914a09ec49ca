#include "sources/pipe/pipe_source.hpp"

#include "sources/pipe/pipe_listener.hpp"
#include "sources/private_socket.hpp"
#include "sources/stream_kind_support.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <thread>

namespace trawlex::sources::pipe {
namespace {

using testing::eventually;
using testing::read_file;

// A writer as txpipe is one: connects, writes, closes.
class Writer {
public:
    explicit Writer(const std::filesystem::path& socket) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
        connected_ = ::connect(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    bool connected() const { return connected_; }
    void write(const std::string& bytes) { ASSERT_EQ(::write(fd_.get(), bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    void close() { fd_.reset(); }
    // True once the app has closed its end.
    bool sees_close() {
        char byte;
        return ::recv(fd_.get(), &byte, 1, 0) == 0;
    }

private:
    base::UniqueFd fd_;
    bool connected_ = false;
};

struct PipeFixture : testing::StreamKindFixture {
    std::filesystem::path socket;
    std::optional<StopSender> stop;
    std::future<base::Result<void>> done;

    void start(const std::string& name = "app") {
        auto dir = pipes_dir(paths);
        ASSERT_TRUE(dir.ok()) << dir.error().message;
        socket = socket_path_for(dir.value(), name);
        auto listener = bind_private_listener(socket);
        ASSERT_TRUE(listener.ok()) << listener.error().message;
        auto [sender, receiver] = make_stop_signal();
        stop.emplace(std::move(sender));
        done = testing::start(rt, run_pipe_source(paths, std::move(listener).value(), socket, task,
                                                  std::move(receiver), rt.pool()));
    }
};

TEST(PipeListener, DirectoriesAndSocketArePrivate) {
    PipeFixture f;
    f.start();
    struct stat st {};
    ASSERT_EQ(::stat(f.paths.trawlex_dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(f.paths.pipes_dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat(f.socket.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Left open to everyone, another local user could swap the pipe sockets for their own.
TEST(PipeListener, OpenDirectoriesOfOursAreMadePrivate) {
    testing::StreamKindFixture f;
    std::filesystem::create_directories(f.paths.pipes_dir());
    ::chmod(f.paths.trawlex_dir().c_str(), 0777);
    ::chmod(f.paths.pipes_dir().c_str(), 0777);
    ASSERT_TRUE(pipes_dir(f.paths).ok());
    struct stat st {};
    ASSERT_EQ(::stat(f.paths.trawlex_dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(f.paths.pipes_dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(PipeListener, RefusesAPipesPathThatIsNotADirectory) {
    testing::StreamKindFixture f;
    std::filesystem::create_directories(f.paths.trawlex_dir());
    std::ofstream(f.paths.pipes_dir()) << "x";
    auto dir = pipes_dir(f.paths);
    ASSERT_FALSE(dir.ok());
    EXPECT_NE(dir.error().message.find("not a directory owned by the current user"), std::string::npos);
}

// What the bind does with whatever is already at the socket's path.
TEST(PipeListener, BindReplacesOnlyAStaleSocketAndRefusesTooLongPaths) {
    trawlex::testing::TempDir dir;
    const auto stale = dir.path() / "stale.sock";
    { auto ended = bind_private_listener(stale); ASSERT_TRUE(ended.ok()); }  // its listener gone, its file left
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(stale)));
    EXPECT_TRUE(bind_private_listener(stale).ok());

    const auto regular = dir.path() / "regular.sock";
    std::ofstream(regular) << "not ours to delete";
    auto over_file = bind_private_listener(regular);
    ASSERT_FALSE(over_file.ok());
    EXPECT_EQ(over_file.error().message, "Address already in use (os error 98)");
    EXPECT_EQ(read_file(regular), "not ours to delete");

    auto too_long = bind_private_listener(dir.path() / (std::string(120, 'x') + ".sock"));
    ASSERT_FALSE(too_long.ok());
    EXPECT_EQ(too_long.error().message, "path must be shorter than SUN_LEN");
}

// A second pipe of the same name must not take the socket of one that is open: its writers would
// be cut off for good.
TEST(PipeListener, AnOpenPipeKeepsItsSocket) {
    PipeFixture open;
    open.start("same");
    auto second = bind_private_listener(open.socket);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().message, "Address already in use (os error 98)");

    Writer w(open.socket);
    ASSERT_TRUE(w.connected());
    w.write("still here\n");
    w.close();
    ASSERT_TRUE(eventually([&] { return open.total() == 1; }));
}

TEST(PipeSource, OneWriterLinesThenWaiting) {
    PipeFixture f;
    f.start();
    Writer w(f.socket);
    ASSERT_TRUE(w.connected());
    w.write("one\r\ntwo");
    w.close();
    ASSERT_TRUE(f.wait_statuses(2));
    EXPECT_EQ(f.statuses(), (std::vector<std::string>{"active", "waiting"}));
    EXPECT_EQ(f.total(), 2u);
    EXPECT_EQ(read_file(f.session_file()), "one\ntwo\n");
}

// The last entry may still gain continuation lines, but a writer that goes quiet has its last
// line shown all the same, while it stays connected. Once it has been shown the task asks for no
// more ticks; a line after that is shown just the same.
TEST(PipeSource, AQuietWriterHasItsLastEntryShown) {
    PipeFixture f;
    f.start();
    Writer w(f.socket);
    ASSERT_TRUE(w.connected());
    w.write("2024-05-01 10:00:00.123 INFO [main] com.example.App - started\n"
            "2024-05-01 10:00:00.456 INFO [main] com.example.App - ready\n");
    ASSERT_TRUE(eventually([&] { return f.total() == 2; }));
    EXPECT_EQ(f.statuses(), std::vector<std::string>{"active"});
    w.write("2024-05-01 10:00:05.000 INFO [main] com.example.App - still here\n");
    ASSERT_TRUE(eventually([&] { return f.total() == 3; }));
}

TEST(PipeSource, BlankLinesOnlyGiveNothingButTheStatuses) {
    PipeFixture f;
    f.start();
    Writer w(f.socket);
    w.write("\n   \n\t\r\n");
    w.close();
    ASSERT_TRUE(f.wait_statuses(2));
    EXPECT_EQ(f.total(), 0u);
    EXPECT_EQ(read_file(f.session_file()), "");
    EXPECT_EQ(f.count_messages("totalCount"), 0u);
}

TEST(PipeSource, WritersOneAfterAnotherShareTheSourceAndEachDetectsItsFormat) {
    PipeFixture f;
    f.start();
    std::size_t writers = 0;
    for (const char* text : {"{\"level\":\"info\",\"msg\":\"a\"}\n", "{\"level\":\"warn\",\"msg\":\"b\"}\n"}) {
        Writer w(f.socket);
        w.write(text);
        w.close();
        ++writers;
        ASSERT_TRUE(f.wait_statuses(2 * writers));
    }
    EXPECT_EQ(f.statuses(), (std::vector<std::string>{"active", "waiting", "active", "waiting"}));
    EXPECT_EQ(f.total(), 2u);
    EXPECT_EQ(f.count_messages("formatDetected"), 2u);
    EXPECT_EQ(read_file(f.session_file()), "{\"level\":\"info\",\"msg\":\"a\"}\n{\"level\":\"warn\",\"msg\":\"b\"}\n");
}

TEST(PipeSource, ASecondWriterIsReadOnlyAfterTheFirstCloses) {
    PipeFixture f;
    f.start();
    Writer first(f.socket);
    first.write("first-1\n");
    ASSERT_TRUE(f.wait_statuses(1));
    Writer second(f.socket);
    ASSERT_TRUE(second.connected());
    second.write("second-1\n");
    second.close();
    first.write("first-2\n");
    ASSERT_TRUE(eventually([&] { return read_file(f.session_file()) == "first-1\nfirst-2\n"; }));
    first.close();
    ASSERT_TRUE(f.wait_statuses(4));
    EXPECT_EQ(read_file(f.session_file()), "first-1\nfirst-2\nsecond-1\n");
    EXPECT_EQ(f.total(), 3u);
}

TEST(PipeSource, InvalidUtf8IsReplacedAndTheConnectionGoesOn) {
    PipeFixture f;
    f.start();
    Writer w(f.socket);
    w.write("bad \xff byte\nnext\n");
    w.close();
    ASSERT_TRUE(f.wait_statuses(2));
    EXPECT_EQ(read_file(f.session_file()), "bad \xEF\xBF\xBD byte\nnext\n");
    EXPECT_EQ(f.total(), 2u);
}

// A loopback TCP listener stands in for the pipe's socket: its writer can break the connection
// (a reset), which a Unix-domain socket's writer cannot. The port is the kernel's choice.
base::UniqueFd loopback_listener(std::uint16_t& port) {
    base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), 4) != 0 || ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "no loopback listener: " << std::strerror(errno);
    }
    port = ntohs(address.sin_port);
    return fd;
}

base::UniqueFd loopback_writer(std::uint16_t port) {
    base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        ADD_FAILURE() << "cannot connect: " << std::strerror(errno);
    return fd;
}

// A writer whose connection fails is told apart from one that closed: the source waits for the
// next writer again, and says why the last one ended until that one connects.
TEST(PipeSource, AConnectionThatFailsSaysWhyAndTheNextWriterIsRead) {
    PipeFixture f;
    std::uint16_t port = 0;
    auto listener = loopback_listener(port);
    auto [sender, receiver] = make_stop_signal();
    f.stop.emplace(std::move(sender));
    f.done = testing::start(f.rt, run_pipe_source(f.paths, std::move(listener), f.home.path() / "unused.sock", f.task,
                                                  std::move(receiver), f.rt.pool()));
    {
        auto broken = loopback_writer(port);
        ASSERT_TRUE(f.wait_statuses(1));
        const linger reset{1, 0};  // closing sends a reset
        ASSERT_EQ(::setsockopt(broken.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
    }
    ASSERT_TRUE(f.wait_statuses(2));
    EXPECT_EQ(f.statuses(), (std::vector<std::string>{"active", "waiting"}));
    EXPECT_EQ(f.status_messages()[1], "connection failed: Connection reset by peer (os error 104)");

    auto next = loopback_writer(port);
    const std::string line = "after the reset\n";
    ASSERT_EQ(::write(next.get(), line.data(), line.size()), ssize_t(line.size()));
    next.reset();
    ASSERT_TRUE(f.wait_statuses(4));
    EXPECT_EQ(f.statuses(), (std::vector<std::string>{"active", "waiting", "active", "waiting"}));
    EXPECT_EQ(f.status_messages()[2], "");
    EXPECT_EQ(f.status_messages()[3], "");
    EXPECT_EQ(f.total(), 1u);
}

// A listener that fails takes no writer again: the source has ended and says why.
TEST(PipeSource, AListenerThatFailsEndsTheSourceWithError) {
    PipeFixture f;
    auto [sender, receiver] = make_stop_signal();
    f.stop.emplace(std::move(sender));
    // Readable at once, and no socket to accept from.
    base::UniqueFd not_a_socket(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    f.done = testing::start(f.rt, run_pipe_source(f.paths, std::move(not_a_socket), f.home.path() / "unused.sock",
                                                  f.task, std::move(receiver), f.rt.pool()));
    ASSERT_TRUE(testing::finished_ok(f.done));
    EXPECT_EQ(f.statuses(), std::vector<std::string>{"error"});
    EXPECT_EQ(f.status_messages(), std::vector<std::string>{"Socket operation on non-socket (os error 88)"});
}

// The counts a page was sent, in order.
std::vector<std::uint64_t> sent_counts(const ::trawlex::runtime::RecordingChannel& channel) {
    std::vector<std::uint64_t> counts;
    static const std::string kTotal = "\"type\":\"totalCount\",\"total\":";
    for (const auto& m : channel.messages()) {
        if (const auto at = m.find(kTotal); at != std::string::npos) counts.push_back(std::stoull(m.substr(at + kTotal.size())));
    }
    return counts;
}

// However the writer's bytes arrive, every line is stored and indexed, and the page is told the
// count now and then, never a smaller one, and at the end the exact one.
TEST(PipeSource, ManySmallWritesAndOneBurstLoseNothingAndEndWithTheExactCount) {
    struct Case {
        const char* name;
        int lines;
        std::size_t write_size;  // 0: the whole stream in one write
        std::size_t long_line;   // bytes of one line in the middle, longer than a read
    };
    for (const Case& c : {Case{"small writes that split lines", 3000, 7, 0},
                          Case{"one burst", 200000, 0, std::size_t{3} << 20}}) {
        SCOPED_TRACE(c.name);
        PipeFixture f;
        f.start();
        std::string stream, expected;
        for (int i = 0; i < c.lines; ++i) {
            const bool long_one = c.long_line > 0 && i == c.lines / 2;
            const std::string text = long_one ? std::string(c.long_line, 'x') : fmt::format("m{}", i);
            const std::string line = fmt::format("{{\"level\":\"info\",\"message\":\"{}\"}}", text);
            stream += "  " + line + " \r\n";
            expected += line + "\n";
            if (i % 1000 == 0) stream += " \n";  // blank: not stored
        }
        Writer w(f.socket);
        ASSERT_TRUE(w.connected());
        std::thread writer([&] {
            const std::size_t step = c.write_size == 0 ? stream.size() : c.write_size;
            for (std::size_t at = 0; at < stream.size(); at += step) w.write(stream.substr(at, step));
            w.close();
        });
        writer.join();
        ASSERT_TRUE(f.wait_statuses(2));
        EXPECT_EQ(f.total(), static_cast<std::uint64_t>(c.lines));
        EXPECT_EQ(read_file(f.session_file()), expected);
        const auto counts = sent_counts(*f.channel);
        ASSERT_FALSE(counts.empty());
        EXPECT_EQ(counts.back(), static_cast<std::uint64_t>(c.lines));
        EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
        // Counts follow the clock, not the lines: one per hundred lines would be a thousandfold more.
        if (c.lines >= 100000) {
            EXPECT_LT(counts.size(), static_cast<std::size_t>(c.lines / 100 / 10));
        }
        // The last count comes before "waiting", as the page expects the final number by then.
        const auto messages = f.channel->messages();
        EXPECT_NE(messages[messages.size() - 2].find("totalCount"), std::string::npos);
    }
}

TEST(PipeSource, StopWithoutAWriterDeletesTheSocketAndSendsNothing) {
    PipeFixture f;
    f.start();
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(f.session_file()); }));
    f.stop->send();
    ASSERT_TRUE(testing::finished_ok(f.done));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(f.socket)));
    EXPECT_TRUE(f.statuses().empty());
}

TEST(PipeSource, StopWithAWriterAppendsWhatIsPendingAndClosesTheWriter) {
    PipeFixture f;
    f.start();
    Writer w(f.socket);
    // Plain text is held back for continuation lines, for a quiet second or until the last flush.
    w.write("2024-01-01 10:00:00 held back\n");
    ASSERT_TRUE(eventually([&] { return !read_file(f.session_file()).empty(); }));
    f.stop->send();
    ASSERT_TRUE(testing::finished_ok(f.done));
    EXPECT_EQ(f.total(), 1u);
    EXPECT_TRUE(w.sees_close());
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(f.socket)));
    EXPECT_EQ(f.statuses(), std::vector<std::string>{"active"});
}

TEST(PipeSource, StoppingTheOlderOfTwoSameNamedSourcesLeavesTheNewerSocket) {
    PipeFixture older;
    older.start("same");
    // A second source bound the same path after the first one's file had gone.
    std::filesystem::remove(older.socket);
    auto newer = bind_private_listener(older.socket);
    ASSERT_TRUE(newer.ok());
    older.stop->send();
    ASSERT_TRUE(testing::finished_ok(older.done));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(older.socket)));
}

}  // namespace
}  // namespace trawlex::sources::pipe
