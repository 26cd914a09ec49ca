/*
 * Checks the CLI's Unix socket server from the client's side: tests prepare the directory or the
 * socket path, start the server in the test process, then send JSON requests over real connections
 * and compare the answer lines. The preparing comes first, because the start itself decides
 * whether to repair, replace or refuse what it finds. A sources request, answered by two lines,
 * serves again and again as proof that the server still works after an awkward start or client.
 * Two tests go below the server, to a single connection over a socket pair and to the rule for
 * peers.
 */
#include "server_fixture.hpp"

#include "ipc/request_handler.hpp"
#include "ipc/server_connection.hpp"
#include "ipc/server_peer.hpp"
#include "ipc/server_socket.hpp"

#include "base/unique_fd.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"

#include <asio/co_spawn.hpp>
#include <asio/local/connect_pair.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <future>

namespace trawlex::ipc_test {
namespace {

// Uses lstat, so a symbolic link reports its own mode and not its target's. A failed call is
// recorded with EXPECT, since ASSERT cannot stand in a function that returns a value, and the
// zeroed struct then gives mode 0.
mode_t mode_of(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

// A socket file with nobody listening, as a crashed earlier run leaves it.
void leave_stale_socket(const std::filesystem::path& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    // Binding creates the file, and closing the descriptor does not remove it. Nothing ever
    // listens on it, so a connect is refused.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

TEST_F(ServerTest, DirectoryAndSocketArePrivate) {
    start();
    // The mask drops the file type but keeps the set-id and sticky bits, so a stray one of those
    // would fail the comparison too.
    EXPECT_EQ(mode_of(paths().trawlex_dir()) & 07777, 0700u);
    EXPECT_TRUE(S_ISSOCK(mode_of(socket_path())));
    EXPECT_EQ(mode_of(socket_path()) & 07777, 0600u);
    EXPECT_EQ(ask("{\"cmd\":\"sources\"}\n"), (std::vector<CliResponse>{SourcesResponse{}, done(0, 0)}));
}

TEST_F(ServerTest, StaleSocketIsReplaced) {
    std::filesystem::create_directories(paths().trawlex_dir());
    leave_stale_socket(socket_path());
    // Shows that the socket is dead before the start, so the later answer must come from a newly
    // bound one.
    EXPECT_LT(connect_to(socket_path()), 0);
    start();
    EXPECT_EQ(ask("{\"cmd\":\"sources\"}\n").size(), 2u);
}

// A second instance of the app must not take the socket from the one that is running: its clients
// would lose it for good, even after the second one quits.
TEST_F(ServerTest, ALiveSocketIsKeptAndTheSecondStartFails) {
    start();
    auto second = ipc::spawn_cli_server(runtime, shared, paths());
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().message, "Address already in use (os error 98)");
    EXPECT_EQ(ask("{\"cmd\":\"sources\"}\n").size(), 2u);
}

TEST_F(ServerTest, FileAtTheSocketPathIsLeftAloneAndTheStartFails) {
    std::filesystem::create_directories(paths().trawlex_dir());
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the start looks at the path.
    std::ofstream(socket_path()) << "keep me";
    EXPECT_FALSE(ipc::spawn_cli_server(runtime, shared, paths()).ok());
    std::ifstream in(socket_path());
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "keep me");
}

TEST_F(ServerTest, TrawlexDirectoryMustBeADirectory) {
    std::ofstream(paths().trawlex_dir()) << "";
    auto started = ipc::spawn_cli_server(runtime, shared, paths());
    ASSERT_FALSE(started.ok());
    EXPECT_NE(started.error().message.find("is not a directory owned by the current user"), std::string::npos);
}

// Another local user could otherwise replace the socket with their own and answer our clients.
TEST_F(ServerTest, AnOpenDirectoryOfOursIsMadePrivateBeforeTheBind) {
    // The mode is set by a separate chmod, because the umask could take bits away from a mode
    // given at creation.
    std::filesystem::create_directories(paths().trawlex_dir());
    ::chmod(paths().trawlex_dir().c_str(), 0777);
    start();
    EXPECT_EQ(mode_of(paths().trawlex_dir()) & 07777, 0700u);
    EXPECT_EQ(ask("{\"cmd\":\"sources\"}\n").size(), 2u);
}

TEST_F(ServerTest, AnotherUsersDirectoryIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can hand a directory to another user";
    std::filesystem::create_directories(paths().trawlex_dir());
    ::chmod(paths().trawlex_dir().c_str(), 0777);
    ASSERT_EQ(::chown(paths().trawlex_dir().c_str(), 65534, 65534), 0);
    auto started = ipc::spawn_cli_server(runtime, shared, paths());
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().message,
              paths().trawlex_dir().string() + " is not a directory owned by the current user");
    // The mode is still the one set above, so the refusal came before any tightening, although
    // root could have done it. The next check uses symlink_status so that even a dangling link
    // would count as existing.
    EXPECT_EQ(mode_of(paths().trawlex_dir()) & 07777, 0777u);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socket_path())));
}

struct RawCase {
    const char* name;
    std::string bytes;
    bool close_sending;
    std::vector<std::string> expected;  // exact lines; a trailing "*" matches by prefix
};

TEST_F(ServerTest, RawRequestLines) {
    const std::string sources_answer = R"({"type":"sources","sources":[]})";
    const std::string done_answer = R"({"type":"done","total_matches":0,"lines_scanned":0})";
    // An empty expected list means that no answer line comes back, as for blank input and invalid
    // UTF-8. In the bad JSON case `{"cmd":` is seven bytes long, which is why the error names
    // column 7.
    const std::vector<RawCase> cases = {
        {"no line feed, then the sending side closed", R"({"cmd":"sources"})", true, {sources_answer, done_answer}},
        {"two lines: only the first answered", "{\"cmd\":\"sources\"}\n{\"cmd\":\"tail\",\"source_id\":\"x\"}\n",
         false, {sources_answer, done_answer}},
        {"padded with blanks and tabs", " \t{\"cmd\":\"sources\"} \t\n", false, {sources_answer, done_answer}},
        {"blank line", " \t \n", false, {}},
        {"closed at once", "", true, {}},
        {"bad JSON", "{\"cmd\":\n", false,
         {R"({"type":"error","message":"bad request: EOF while parsing a value at line 1 column 7"})"}},
        {"unknown variant", "{\"cmd\":\"nope\"}\n", false,
         {R"({"type":"error","message":"bad request: unknown variant `nope`*)"}},
        {"array form", "[\"histogram\",0]\n", false,
         {R"({"type":"histogram","buckets":[]})", done_answer}},
        {"invalid UTF-8", "{\"cmd\":\"sources\",\"x\":\"\xff\"}\n", false, {}},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto lines = exchange(socket_path(), c.bytes, c.close_sending);
        ASSERT_EQ(lines.size(), c.expected.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string& want = c.expected[i];
            if (want.ends_with('*')) {
                EXPECT_TRUE(lines[i].starts_with(want.substr(0, want.size() - 1))) << lines[i];
            } else {
                EXPECT_EQ(lines[i], want);
            }
        }
    }
}

TEST_F(ServerTest, RequestLineLength) {
    start();
    // Exactly the limit before the line feed is still read.
    const std::string head = R"({"cmd":"sources","pad":")";
    const std::string tail = "\"}";
    // The padding fills what the two JSON ends leave, so the request is valid JSON of exactly
    // kMaxRequestLine bytes. The line feed sent after it is not counted.
    std::string fits = head + std::string(ipc::kMaxRequestLine - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(fits.size(), ipc::kMaxRequestLine);
    EXPECT_EQ(exchange(socket_path(), fits + "\n").size(), 2u);

    // One byte over the limit. A short line of blanks gets no answer at all, so the error here
    // shows that the length is judged before the content.
    std::string longer = std::string(ipc::kMaxRequestLine + 1, ' ');
    EXPECT_EQ(parse_all(exchange(socket_path(), longer + "\n")),
              std::vector<CliResponse>{error_line("bad request: request line too long")});
    // Without any line feed, the server stops reading at the limit and answers.
    EXPECT_EQ(parse_all(exchange(socket_path(), std::string(3 * ipc::kMaxRequestLine, 'y'))),
              std::vector<CliResponse>{error_line("bad request: request line too long")});
}

TEST_F(ServerTest, SilentClientDoesNotDelayOthers) {
    start();
    // Held open without sending a byte while another client asks. A server that finished one
    // connection before accepting the next would keep that client waiting.
    const int silent = connect_to(socket_path());
    ASSERT_GE(silent, 0);
    EXPECT_EQ(ask("{\"cmd\":\"sources\"}\n").size(), 2u);
    ::close(silent);
}

TEST_F(ServerTest, ClientGoneBeforeTheAnswerDoesNotEndTheApp) {
    auto s = add_source("app");
    for (int i = 0; i < 200; ++i) push(s, "line " + std::to_string(i));
    start();
    // Each client closes right after sending, so the server may find the socket closed while it
    // writes the 200 lines. Repeating it gives that race more chances.
    for (int i = 0; i < 5; ++i) {
        const int fd = connect_to(socket_path());
        ASSERT_GE(fd, 0);
        send_all(fd, "{\"cmd\":\"tail\",\"source_id\":\"" + s.id.to_string() + "\",\"last\":200}\n");
        ::close(fd);
    }
    // Still alive and serving (a SIGPIPE would have ended the test process).
    EXPECT_EQ(ask("{\"cmd\":\"sources\"}\n").size(), 2u);
}

// The coroutine gets one end of a socket pair and a limit of 50 ms. The other end stays open and
// silent, so only the time-out can end the read; the ten-second wait just bounds the test.
TEST_F(ServerTest, SilentConnectionIsClosedAfterTheTimeOut) {
    asio::local::stream_protocol::socket server_end(runtime.io());
    asio::local::stream_protocol::socket client_end(runtime.io());
    asio::local::connect_pair(server_end, client_end);
    ipc::CliHandler handler(shared, runtime.pool());
    auto strand = asio::make_strand(runtime.io());
    auto served = asio::co_spawn(
        strand, ipc::handle_connection(std::move(server_end), handler, std::chrono::milliseconds(50)),
        asio::use_future);
    ASSERT_EQ(served.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto result = served.get();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "request line not received in time");
    EXPECT_TRUE(read_lines(client_end.native_handle()).empty());  // closed without an answer
}

// At the descriptor limit an accept fails until descriptors come free again; the server must be
// there when they do (idle clients may hold a thousand of them for seconds).
TEST_F(ServerTest, AcceptAtTheDescriptorLimitIsTriedAgain) {
    trawlex::testing::LogCapture logs({"ipc"}, spdlog::level::warn);
    start();
    // A sanitizer's first check of a type needs a descriptor of its own: the types that the failed
    // accept meets (its log line, its pause, the strand that follows) are met once before the limit.
    base::log::get("ipc")->warn("before the limit: {}", std::error_code(EMFILE, std::system_category()).message());
    (void)asio::make_strand(runtime.io());
    asio::steady_timer pause(runtime.io(), std::chrono::milliseconds(1));
    pause.async_wait(asio::use_future).get();
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    // Only the soft limit is lowered, which needs no privilege and can be undone. The cap of 512
    // also keeps the loop below short.
    lowered.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 512);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<base::UniqueFd> held;
    for (;;) {
        base::UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!fd) break;
        held.push_back(std::move(fd));
    }
    // One descriptor back for the client; the server then has none for the accepted socket.
    held.pop_back();
    // The connect can succeed before any accept, because the kernel queues it on the listening
    // socket. Taking it from that queue is what then fails for want of a descriptor.
    const int waiting = connect_to(socket_path());
    const bool refused = trawlex::testing::eventually([&] {
        for (const auto& e : logs.events()) {
            if (e.text.starts_with("CLI IPC accept error: Too many open files")) return true;
        }
        return false;
    });
    // Descriptors and limit are given back before the assertions, because a failing ASSERT leaves
    // the function at once and would carry the lowered limit into later tests.
    held.clear();
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_GE(waiting, 0);
    ASSERT_TRUE(refused);

    // The client that met the limit is answered on its original connection, so the accept was
    // tried again and the client was not dropped.
    send_all(waiting, "{\"cmd\":\"sources\"}\n");
    EXPECT_EQ(read_lines(waiting).size(), 2u);
    ::close(waiting);
    EXPECT_EQ(ask("{\"cmd\":\"sources\"}\n").size(), 2u);
}

// Only an equal user id passes: root is refused, and so is a peer whose user is unknown. The
// socket pair is made by this process, so the peer's id is its own effective user id.
TEST(ServerPeerTest, OnlyThisUsersPeersAreServed) {
    EXPECT_TRUE(ipc::peer_allowed(uid_t{1000}, 1000));
    EXPECT_FALSE(ipc::peer_allowed(uid_t{1001}, 1000));
    EXPECT_FALSE(ipc::peer_allowed(uid_t{0}, 1000));
    EXPECT_FALSE(ipc::peer_allowed(std::nullopt, 1000));

    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_EQ(ipc::peer_uid(pair[0]), ::geteuid());
    ::close(pair[0]);
    ::close(pair[1]);
    EXPECT_EQ(ipc::peer_uid(-1), std::nullopt);
}

}  // namespace
}  // namespace trawlex::ipc_test
