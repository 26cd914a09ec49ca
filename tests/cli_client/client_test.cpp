/*
 * Runs the command-line client against a real Unix socket in a temporary home directory. Most
 * tests start a FakeServer with a canned reply, let converse send one request and write to two
 * files, and then compare the result, the outputs and sometimes the request the server received.
 * Others start no server, or prepare the socket directory, to check connection failures and
 * directory permissions. The server must exist before the client runs, and its socket file must be
 * removed before another one can bind to the same path.
 */
#include "cli_client/client.hpp"
#include "cli_client/client_connect.hpp"
#include "ipc/protocol.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace trawlex::cli_client {
namespace {

namespace fs = std::filesystem;

// One connection on a real socket: reads the request line, sends `reply`, then either closes
// at once or waits for the client to close first.
class FakeServer {
public:
    // AfterReply lets the client see the end of the stream; WhenClientCloses makes it decide by
    // itself that the answer is over.
    enum class Close { AfterReply, WhenClientCloses };

    // Binds and listens before it starts the thread, so a client can connect as soon as the
    // constructor returns, even before accept is called. The path must be free, since bind fails
    // on an existing file.
    FakeServer(const fs::path& path, std::string reply, Close close = Close::WhenClientCloses) {
        fs::create_directories(path.parent_path());
        listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(listener_, 1), 0);
        // The thread owns its copy of the reply but uses this object, which the destructor keeps
        // alive by joining.
        thread_ = std::thread([this, reply = std::move(reply), close] { serve(reply, close); });
    }
    ~FakeServer() {
        // serve uses the listener, so the thread has to end before the descriptor is closed.
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }

    // What the client sent before its line feed, line feed included.
    std::string request() {
        // Waiting for the thread is what makes request_ readable without a lock. Call it once the
        // client is done, because serve may be waiting for the client to close.
        if (thread_.joinable()) thread_.join();
        return request_;
    }

private:
    void serve(const std::string& reply, Close close) {
        pollfd p{listener_, POLLIN, 0};
        // Without the ten-second limit, a test whose client never connects would hang in the join.
        if (::poll(&p, 1, 10000) != 1) return;
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        char chunk[4096];
        // A stream may deliver the line in pieces, so reading goes on until a line feed, the end
        // or an error.
        while (request_.find('\n') == std::string::npos) {
            const ssize_t n = ::read(fd, chunk, sizeof(chunk));
            if (n <= 0) break;
            request_.append(chunk, static_cast<std::size_t>(n));
        }
        (void)::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        // A client that ignored the end of its answer would keep this loop waiting and hang the
        // test, so a test that finishes shows that the client closed by itself.
        if (close == Close::WhenClientCloses) {
            while (::read(fd, chunk, sizeof(chunk)) > 0) {
            }
        }
        ::close(fd);
    }

    int listener_ = -1;
    std::thread thread_;
    std::string request_;
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ClientTest : public ::testing::Test {
protected:
    ClientTest() : paths_(sources::Paths::under_home(home_.path())) {}

    struct Outcome {
        base::Result<Answer> result;
        std::string out;
        std::string err;
    };

    // Runs the client with ordinary files as its outputs, which take long answers without a
    // reader, where a pipe could fill up and block. O_TRUNC lets a test call this repeatedly
    // without seeing the previous output.
    Outcome converse_with(const shell::ClientCommand& command) {
        const fs::path out_path = home_ / "out.txt";
        const fs::path err_path = home_ / "err.txt";
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        auto result = converse(command, paths_, ClientOutput{out, err});
        ::close(out);
        ::close(err);
        return Outcome{std::move(result), read_file(out_path), read_file(err_path)};
    }

    std::string cannot_connect() const {
        return "Cannot connect to trawlex at " + paths_.cli_socket().string() +
               ".\nMake sure the trawlex app is running.";
    }

    // Declared before paths_, which is built from it; members are initialized in this order.
    testing::TempDir home_;
    sources::Paths paths_;
};

// Spelled as the client writes it, so that it serves both as reply and as expected output.
const char* const kDone = "{\"type\":\"done\",\"total_matches\":0,\"lines_scanned\":0}\n";

TEST_F(ClientTest, SendsOneRequestLinePerSubcommand) {
    // A bad number such as -3 is sent as null. The line feed in the query is escaped twice, as the
    // text node is itself JSON inside a JSON string.
    const std::pair<shell::ClientCommand, std::string> cases[] = {
        {{"sources", {}}, "{\"cmd\":\"sources\"}\n"},
        {{"tail", {{"source", "abc"}, {"last", "-3"}}}, "{\"cmd\":\"tail\",\"source_id\":\"abc\",\"last\":null}\n"},
        {{"query", {{"query", "a\nb"}, {"limit", "0"}}},
         "{\"cmd\":\"query\",\"query\":\"{\\\"type\\\":\\\"text\\\",\\\"value\\\":\\\"a\\\\nb\\\"}\",\"context\":null,"
         "\"limit\":0,\"offset\":null}\n"},
        {{"histogram", {{"buckets", "12"}}}, "{\"cmd\":\"histogram\",\"bucket_count\":12}\n"},
    };
    for (const auto& [command, line] : cases) {
        // A server answers one connection, so each case needs a new one.
        FakeServer server(paths_.cli_socket(), kDone);
        auto outcome = converse_with(command);
        ASSERT_TRUE(outcome.result.ok()) << outcome.result.error().message;
        EXPECT_EQ(server.request(), line);
        EXPECT_EQ(outcome.out, kDone);
        EXPECT_EQ(outcome.err, "");
        // Closing a listener leaves its file behind, and the next bind would fail on it.
        fs::remove(paths_.cli_socket());
    }
}

TEST_F(ClientTest, PrintsFreshWritingsAndStopsAtDone) {
    // White-space lines are skipped, and so is what follows done. The entry has reordered keys, an
    // unknown key, an escaped letter and an upper-case id, each of which the client's own writing
    // changes.
    FakeServer server(paths_.cli_socket(),
                      "\n   \r\n"
                      " {\"extra\":[1,2],\"message\":\"m\\u00e9\",\"type\":\"entry\",\"seq\":1,\"timestamp_ms\":2,"
                      "\"level\":\"Info\",\"source_id\":\"0123ABCD-0000-4000-8000-00000000000F\"} \n"
                      "\n"
                      "{\"type\":\"done\",\"lines_scanned\":9,\"total_matches\":1}\n"
                      "{\"type\":\"error\",\"message\":\"after done\"}\n");
    auto outcome = converse_with({"query", {{"query", "m"}}});
    ASSERT_TRUE(outcome.result.ok());
    EXPECT_EQ(*outcome.result, Answer::Given);
    EXPECT_EQ(outcome.out,
              "{\"type\":\"entry\",\"seq\":1,\"timestamp_ms\":2,\"level\":\"Info\",\"message\":\"m\u00e9\","
              "\"source_id\":\"0123abcd-0000-4000-8000-00000000000f\"}\n"
              "{\"type\":\"done\",\"total_matches\":1,\"lines_scanned\":9}\n");
}

// Rows print as they came when the writer would give them back unchanged; the output must be
// what reading and writing every line again gives, line for line.
TEST_F(ClientTest, AnswersPrintAsTheirRewriting) {
    auto entry = [](std::uint64_t seq, std::string message) {
        types::DisplayEntry e;
        e.seq = seq;
        e.timestamp_ms = 1700000000000 + static_cast<std::int64_t>(seq);
        e.level = types::LogLevel::Warn;
        e.message = std::move(message);
        e.source_id = base::Uuid::parse("0123abcd-0000-4000-8000-00000000000f").value();
        return e;
    };
    // response_line includes the line feed, unlike write_response below.
    auto line = [](const ipc::CliResponse& r) { return ipc::response_line(r); };
    const std::string done = line(ipc::DoneResponse{3, 9});
    const std::vector<std::vector<std::string>> answers = {
        {line(ipc::EntryResponse{entry(1, "unicode é 世界 😀")}),
         line(ipc::EntryResponse{entry(2, std::string("bad ÿ byte"))}),  // U+FFFD on the wire
         line(ipc::EntryResponse{entry(3, "tab\there \"q\" \x01 \\")}), done},
        {line(ipc::ContextResponse{2, {entry(1, "before")}, {entry(3, "after ü"), entry(4, "")}}),
         line(ipc::ContextResponse{9, {}, {}}), done},
        {line(ipc::ErrorResponse{"context must be at most 1000"})},
        // Rows the writer would change: an unknown key, an escape it does not use, upper case.
        {"{\"type\":\"entry\",\"seq\":1,\"timestamp_ms\":2,\"level\":\"Info\",\"message\":\"\\u00e9\","
         "\"source_id\":\"0123ABCD-0000-4000-8000-00000000000F\",\"x\":[]}\n",
         "  " + line(ipc::EntryResponse{entry(5, "padded")}), done},
    };
    for (const auto& answer : answers) {
        std::string reply;
        std::string expected;
        for (const std::string& l : answer) {
            reply += l;
            // The expected text comes from a full read and write of each line, so a row that the
            // client passes through as it came is held to the same bytes.
            expected += ipc::write_response(ipc::read_response(l).value()) + "\n";
        }
        FakeServer server(paths_.cli_socket(), reply);
        auto outcome = converse_with({"query", {{"query", "x"}}});
        ASSERT_TRUE(outcome.result.ok()) << outcome.result.error().message;
        EXPECT_EQ(outcome.out, expected);
        EXPECT_EQ(outcome.err, "");
        fs::remove(paths_.cli_socket());
    }
}

TEST_F(ClientTest, AnErrorLineIsPrintedAndEndsTheAnswerRefused) {
    // The second line is not JSON; the empty standard error shows that reading stopped before it.
    FakeServer server(paths_.cli_socket(), "{\"type\":\"error\",\"message\":\"invalid source id\"}\nignored\n");
    auto outcome = converse_with({"tail", {{"source", "abc"}}});
    ASSERT_TRUE(outcome.result.ok());
    EXPECT_EQ(*outcome.result, Answer::Refused);
    EXPECT_EQ(outcome.out, "{\"type\":\"error\",\"message\":\"invalid source id\"}\n");
    EXPECT_EQ(outcome.err, "");
}

TEST_F(ClientTest, AnUnreadableLineEndsTheRunOnStandardError) {
    // The unreadable line is reported on standard error, yet the result stays ok. The done line
    // behind it is not printed. Column 14, counted from 1, is the closing quote of "nope".
    FakeServer server(paths_.cli_socket(), "{\"type\":\"sources\",\"sources\":[]}\n{\"type\":\"nope\"}\n" +
                                               std::string(kDone));
    auto outcome = converse_with({"sources", {}});
    EXPECT_TRUE(outcome.result.ok());
    EXPECT_EQ(outcome.out, "{\"type\":\"sources\",\"sources\":[]}\n");
    EXPECT_EQ(outcome.err,
              "trawlex: unexpected response: unknown variant `nope`, expected one of `sources`, `entry`, `context`, "
              "`done`, `histogram`, `error` at line 1 column 14\n");
}

TEST_F(ClientTest, AnAnswerCutShortKeepsWhatCame) {
    // The last line has no line feed and the server closes before done.
    FakeServer server(paths_.cli_socket(), "{\"type\":\"histogram\",\"buckets\":[]}", FakeServer::Close::AfterReply);
    auto outcome = converse_with({"histogram", {}});
    EXPECT_TRUE(outcome.result.ok());
    EXPECT_EQ(outcome.out, "{\"type\":\"histogram\",\"buckets\":[]}\n");
}

// Only a line that completes its answer makes an early close a success: a cut-short answer must
// not look like a whole one, whatever it printed so far.
TEST_F(ClientTest, AnAnswerEndedBeforeItsLastLineIsAnError) {
    const std::string entry =
        "{\"type\":\"entry\",\"seq\":1,\"timestamp_ms\":0,\"level\":\"Info\",\"message\":\"m\","
        "\"source_id\":\"0123abcd-0000-4000-8000-00000000000f\"}\n";
    const std::string context = "{\"type\":\"context\",\"match_seq\":1,\"before\":[],\"after\":[]}\n";
    const std::string sources = "{\"type\":\"sources\",\"sources\":[]}\n";
    struct Case {
        const char* name;
        std::string reply;
        bool ok;
    };
    // The kind of row decides, not the command, which is query throughout: a sources line is
    // complete by itself, whereas entry and context lines need a done line.
    const std::vector<Case> cases = {
        {"nothing at all", "", false},
        {"blank lines only", "\n \n", false},
        {"entries without done", entry + entry, false},
        {"a context line without done", context, false},
        {"sources without done", sources, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server(paths_.cli_socket(), c.reply, FakeServer::Close::AfterReply);
        auto outcome = converse_with({"query", {{"query", "m"}}});
        std::string printed;
        // For "\n \n" this takes an empty line and then a single space, adds neither, and stops at
        // 3, the length. The non-empty replies all end in a line feed, so find succeeds each time.
        for (std::size_t at = 0; at < c.reply.size();) {  // what came, less the blank lines
            const std::size_t end = c.reply.find('\n', at);
            const std::string line = c.reply.substr(at, end - at);
            if (line.find_first_not_of(' ') != std::string::npos) printed += line + "\n";
            at = end + 1;
        }
        // Rows already received are printed even if the answer then turns out incomplete.
        EXPECT_EQ(outcome.out, printed);
        ASSERT_EQ(outcome.result.ok(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(outcome.result.error().message, "the app closed the connection before the answer was complete");
        }
        fs::remove(paths_.cli_socket());
    }
}

TEST_F(ClientTest, ACutShortAnswerExitsWithOne) {
    FakeServer server(paths_.cli_socket(), "", FakeServer::Close::AfterReply);
    ::testing::internal::CaptureStderr();
    // run reports a failed result on standard error behind the program's name and returns 1.
    EXPECT_EQ(run({"sources", {}}, paths_), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "trawlex: the app closed the connection before the answer was complete\n");
}

TEST_F(ClientTest, LongLinesAreReadWhole) {
    // Much longer than a typical read returns, so the client has to join pieces before it parses.
    const std::string message(200000, 'x');
    FakeServer server(paths_.cli_socket(), "{\"type\":\"error\",\"message\":\"" + message + "\"}\n");
    auto outcome = converse_with({"sources", {}});
    EXPECT_TRUE(outcome.result.ok());
    EXPECT_EQ(outcome.out, "{\"type\":\"error\",\"message\":\"" + message + "\"}\n");
}

TEST_F(ClientTest, AnAnswerThatIsNotUtf8IsAnError) {
    // FF cannot occur in UTF-8. Unlike a line with an unknown type, this fails the whole result
    // and prints nothing.
    FakeServer server(paths_.cli_socket(), "{\"type\":\"error\",\"message\":\"\xff\"}\n");
    auto outcome = converse_with({"sources", {}});
    ASSERT_FALSE(outcome.result.ok());
    EXPECT_EQ(outcome.result.error().message, "stream did not contain valid UTF-8");
    EXPECT_EQ(outcome.out, "");
}

TEST_F(ClientTest, NoAppNamesTheSocketPathAndCreatesItsDirectory) {
    // Makes sure that the directory found later was created by converse.
    ASSERT_FALSE(fs::exists(paths_.trawlex_dir()));
    auto outcome = converse_with({"sources", {}});
    ASSERT_FALSE(outcome.result.ok());
    EXPECT_EQ(outcome.result.error().message, cannot_connect());
    EXPECT_TRUE(fs::is_directory(paths_.trawlex_dir()));
    // As private as the app makes it: the directory also holds the pipes.
    struct stat st {};
    // lstat reports on the path itself, so a symbolic link is not followed to some other
    // directory's mode.
    ASSERT_EQ(::lstat(paths_.trawlex_dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(ClientTest, ASocketDirectoryThatIsNotADirectoryIsAnError) {
    std::ofstream(paths_.trawlex_dir()) << "";
    auto outcome = converse_with({"sources", {}});
    ASSERT_FALSE(outcome.result.ok());
    EXPECT_EQ(outcome.result.error().message,
              paths_.trawlex_dir().string() + " is not a directory owned by the current user");
}

// Left open, another local user could put a socket of their own there and answer for the app.
TEST_F(ClientTest, AnOpenSocketDirectoryIsMadePrivateBeforeConnecting) {
    FakeServer server(paths_.cli_socket(), kDone);
    // Set after the server has created the directory, and by chmod, because the process's umask
    // would narrow a mode given at creation.
    ASSERT_EQ(::chmod(paths_.trawlex_dir().c_str(), 0777), 0);
    auto outcome = converse_with({"sources", {}});
    EXPECT_TRUE(outcome.result.ok());
    EXPECT_EQ(outcome.out, std::string(kDone));
    struct stat st {};
    ASSERT_EQ(::lstat(paths_.trawlex_dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(ClientTest, AnotherUsersSocketDirectoryIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can hand a directory to another user";
    fs::create_directories(paths_.trawlex_dir());
    ASSERT_EQ(::chmod(paths_.trawlex_dir().c_str(), 0777), 0);
    ASSERT_EQ(::chown(paths_.trawlex_dir().c_str(), 65534, 65534), 0);
    auto outcome = converse_with({"sources", {}});
    ASSERT_FALSE(outcome.result.ok());
    EXPECT_EQ(outcome.result.error().message,
              paths_.trawlex_dir().string() + " is not a directory owned by the current user");
    struct stat st {};
    ASSERT_EQ(::lstat(paths_.trawlex_dir().c_str(), &st), 0);
    // The refused directory keeps its mode, whereas one of the user's own is tightened to 0700.
    EXPECT_EQ(st.st_mode & 07777, 0777u);
}

TEST(ClientPaths, NoHomeIsTheEnvironmentReadersMessage) {
    const char* saved = std::getenv("HOME");
    // Copied, because changing the environment may invalidate the pointer from getenv.
    const std::string kept = saved == nullptr ? "" : saved;
    ::unsetenv("HOME");
    auto missing = paths_from_environment();
    ::setenv("HOME", "/tmp/some-home", 1);
    auto set = paths_from_environment();
    // HOME is restored before the first assertion, since a failing ASSERT would leave the function
    // and pass the changed value on to later tests. A variable that was unset is removed again,
    // not set to empty.
    if (saved == nullptr) ::unsetenv("HOME");
    else ::setenv("HOME", kept.c_str(), 1);

    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "environment variable not found");
    ASSERT_TRUE(set.ok());
    EXPECT_EQ(set->cli_socket(), fs::path("/tmp/some-home/.trawlex/cli.sock"));
}

TEST_F(ClientTest, AStaleSocketFileIsNoApp) {
    fs::create_directories(paths_.trawlex_dir());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, paths_.cli_socket().c_str(), sizeof(address.sun_path) - 1);
    // Binding creates the file, but without listen nothing accepts, so connecting is refused. The
    // message must match the one for a missing file.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);  // the file stays, nobody listens
    ASSERT_TRUE(fs::exists(paths_.cli_socket()));

    for (const char* name : {"sources", "histogram"}) {
        auto outcome = converse_with({name, {}});
        ASSERT_FALSE(outcome.result.ok());
        EXPECT_EQ(outcome.result.error().message, cannot_connect());
    }
}

TEST_F(ClientTest, ARequestThatCannotBeBuiltTriesNoConnection) {
    FakeServer server(paths_.cli_socket(), kDone);
    // Fails before connecting, so the server's only accept is still free.
    auto outcome = converse_with({"tail", {}});
    ASSERT_FALSE(outcome.result.ok());
    EXPECT_EQ(outcome.result.error().message, "--source is required");
    // The server gets a connection of its own to end its wait.
    auto closer = converse_with({"sources", {}});
    // Had the first call connected, it would have used up that accept and this line would not have
    // arrived.
    EXPECT_EQ(server.request(), "{\"cmd\":\"sources\"}\n");
}

TEST_F(ClientTest, AClosedOutputEndsTheRunQuietly) {
    // Writing to a pipe without a reader raises SIGPIPE, which by default would kill the test
    // process; when it is ignored, the write fails with EPIPE instead. The setting stays in force
    // for the rest of the process.
    std::signal(SIGPIPE, SIG_IGN);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    ::close(pipe_fds[0]);
    const fs::path err_path = home_ / "err.txt";
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    FakeServer server(paths_.cli_socket(), "{\"type\":\"sources\",\"sources\":[]}\n");  // no done: only the close ends it
    // Must return ok and stay silent although nothing could be written, as when a reader such as
    // head quits early.
    auto result = converse({"sources", {}}, paths_, ClientOutput{pipe_fds[1], err});
    ::close(pipe_fds[1]);
    ::close(err);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(read_file(err_path), "");
}

TEST_F(ClientTest, RunTurnsTheOutcomeIntoAnExitCode) {
    ::testing::internal::CaptureStderr();
    // No server has been started, so the connection fails.
    EXPECT_EQ(run({"sources", {}}, paths_), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "trawlex: " + cannot_connect() + "\n");

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run({"query", {}}, paths_), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "trawlex: query argument is required\n");

    // An `error` answer line: printed as it came, nothing on standard error, exit code 1.
    {
        FakeServer server(paths_.cli_socket(), "{\"type\":\"error\",\"message\":\"x\"}\n");
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run({"tail", {{"source", "abc"}}}, paths_), 1);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "{\"type\":\"error\",\"message\":\"x\"}\n");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
    // Frees the path for the next bind.
    fs::remove(paths_.cli_socket());
    // Entries then `done`: exit code 0.
    {
        FakeServer server(paths_.cli_socket(), kDone);
        ::testing::internal::CaptureStdout();
        // A bare done line is a complete answer, even with no matches.
        EXPECT_EQ(run({"query", {{"query", "x"}}}, paths_), 0);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), kDone);
    }
}

}  // namespace
}  // namespace trawlex::cli_client
