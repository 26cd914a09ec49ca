/*
 * Drives DockerClient over a Unix socket against a fake engine that plays scripted answers and
 * records the request targets. Listing and short follows run on the test's own thread; a follow
 * that must be seen midway runs through the fixture's follow() on another thread and feeds its
 * lines to a shared, locked list. The usual order there is to wait for the first line, then stop
 * or open the gate, then wait on the future. The recorded targets show that the client learns the
 * API version before it builds versioned paths.
 */
#include "sources/docker/docker_client.hpp"

#include "docker_fake_engine.hpp"
#include "support/temp_dir.hpp"

#include "base/unique_fd.hpp"

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>

namespace trawlex::sources::docker {
namespace {

using testing::FakeDockerEngine;
using namespace std::chrono_literals;

constexpr auto kDeadline = 10s;
// Compared as part of the whole target, so the order of the parameters counts as well as their
// values.
const std::string kLogsQuery = "?follow=1&stdout=1&stderr=1&since=0&until=0&timestamps=1&tail=all";

// Lines handed over by a follow running on another thread.
class Lines {
public:
    // Called on the follow's thread. The text is kept as a string of the list's own, and the lock
    // is released before the notify so that the woken waiter need not wait for it.
    void add(const DockerLogLine& line) {
        {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line.text);
        }
        cv_.notify_all();
    }
    // Counts lines that came before the call too, so a wake-up cannot be missed. Returns false if
    // fewer than n are there after kDeadline.
    bool wait_for(std::size_t n) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, kDeadline, [&] { return lines_.size() >= n; });
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }
    std::vector<std::string> get() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
};

class DockerClientTest : public ::testing::Test {
protected:
    // Makes a new client at each call, which then asks the engine for its version anew.
    // ASSERT_TRUE cannot be used in a function that returns a value, hence EXPECT_TRUE.
    DockerClient client(std::chrono::milliseconds timeout = 120s) {
        auto c = DockerClient::create({socket_, timeout});
        EXPECT_TRUE(c.ok());
        return std::move(c).value();
    }

    // Follows on a thread; the future is ready when the follow returns.
    std::future<base::Result<FollowEnd>> follow(DockerClient c, std::string id, std::function<bool()> stop = [] {
        return false;
    }, int stop_fd = -1) {
        // launch::async forces a thread; a deferred call would run only inside get(), and
        // wait_for() would never report ready. The destructor of such a future blocks until the
        // call returns, which keeps lines_ alive for as long as the follow uses it.
        return std::async(std::launch::async,
                          [this, c = std::move(c), id = std::move(id), stop = std::move(stop), stop_fd] {
                              return c.follow_logs(id, [this](const DockerLogLine& l) { lines_.add(l); }, stop, {},
                                                   stop_fd);
                          });
    }

    // The order matters: the engine needs socket_, which needs dir_, and destruction in reverse
    // takes the engine down before its directory.
    testing::TempDir dir_;
    std::filesystem::path socket_ = dir_ / "docker.sock";
    FakeDockerEngine engine_{socket_};
    Lines lines_;
};

TEST(DockerSocket, FromDockerHost) {
    struct Case {
        const char* docker_host;
        std::string expected;
    };
    const Case cases[] = {
        {nullptr, "/var/run/docker.sock"},
        {"unix:///run/user/1000/docker.sock", "/run/user/1000/docker.sock"},
        {"tcp://127.0.0.1:2375", "/var/run/docker.sock"},
        {"UNIX:///x.sock", "/var/run/docker.sock"},
        {"", "/var/run/docker.sock"},
    };
    for (const Case& c : cases) EXPECT_EQ(docker_socket_path(c.docker_host), c.expected) << c.docker_host;

    setenv("DOCKER_HOST", "unix:///tmp/elsewhere.sock", 1);
    EXPECT_EQ(DockerClientOptions::local_defaults().socket_path, "/tmp/elsewhere.sock");
    unsetenv("DOCKER_HOST");
    EXPECT_EQ(DockerClientOptions::local_defaults().socket_path, "/var/run/docker.sock");
    EXPECT_EQ(DockerClientOptions::local_defaults().timeout, 120s);
}

TEST(DockerClientErrors, NoSocketFile) {
    testing::TempDir dir;
    const auto c = DockerClient::create({dir / "missing.sock"});
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error().message,
              "Failed to connect to Docker: " + (dir / "missing.sock").string() + ": No such file or directory (os error 2)");
}

TEST(DockerClientErrors, SocketFileWithoutAnEngine) {
    testing::TempDir dir;
    const auto path = dir / "docker.sock";
    std::ofstream(path).put('x');
    auto c = DockerClient::create({path});
    // The file exists, so create() succeeds, unlike with a missing path; that nothing answers
    // shows at the first request.
    ASSERT_TRUE(c.ok());
    const auto list = c->list_containers();
    ASSERT_FALSE(list.ok());
    EXPECT_TRUE(list.error().message.starts_with("Failed to list containers: ")) << list.error().message;
    const auto follow = c->follow_logs("abc", [](const DockerLogLine&) {}, [] { return false; });
    ASSERT_FALSE(follow.ok());
    EXPECT_FALSE(follow.error().message.empty());
}

TEST_F(DockerClientTest, ListsRunningContainers) {
    engine_.route("/v1.47/containers/json",
                  FakeDockerEngine::json(200, R"([{"Id":"0123456789abcdef0123","Names":["/web"],"Image":"nginx",)"
                                              R"("Status":"Up 2 hours"},{"Id":"fedcba9876543210","Names":["//db"]}])"));
    const auto list = client().list_containers();
    ASSERT_TRUE(list.ok()) << list.error().message;
    // Ids are cut to 12 characters, leading slashes go from the name, two as in "//db" as well as
    // one, and the missing Image and Status become empty strings.
    EXPECT_EQ(*list, (std::vector<DockerContainerInfo>{{"0123456789ab", "web", "nginx", "Up 2 hours"},
                                                       {"fedcba987654", "db", "", ""}}));
    EXPECT_EQ(engine_.requests(), (std::vector<std::string>{"/_ping", "/v1.47/containers/json"}));
}

TEST_F(DockerClientTest, ListFailures) {
    struct Case {
        FakeDockerEngine::Script script;
        std::string error;
    };
    // The engine's JSON "message" is used if there is one, else the body's text without its final
    // line break. An answer of 200 still fails if the JSON is not an array.
    const Case cases[] = {
        {FakeDockerEngine::json(500, R"({"message":"engine is sad"})"),
         "Failed to list containers: Docker engine answered status 500: engine is sad"},
        {FakeDockerEngine::json(500, "plain words\n"),
         "Failed to list containers: Docker engine answered status 500: plain words"},
        {FakeDockerEngine::json(200, R"({"not":"a list"})"),
         "Failed to list containers: the container list is not a JSON array"},
    };
    for (const Case& c : cases) {
        engine_.route("/v1.47/containers/json", c.script);
        const auto list = client().list_containers();
        ASSERT_FALSE(list.ok());
        EXPECT_EQ(list.error().message, c.error);
    }
}

TEST_F(DockerClientTest, FollowsAMultiplexedStreamAcrossChunks) {
    using E = FakeDockerEngine;
    // Each stream keeps its own unfinished line: "par" waits while stderr delivers "an error" and
    // is completed by "tial line", so "partial line" is handed over after "an error" though its
    // stamp is a second earlier. Blank lines are skipped, and "last", which has no line break, is
    // handed over when the stream ends.
    const std::string frames = E::frame(1, "2024-05-01T10:00:00.123456789Z hello world\r\n2024-05-01T10:00:01Z par") +
                               E::frame(2, "2024-05-01T12:00:02+02:00 an error\n\r\n") +
                               E::frame(1, "tial line\n\n") + E::frame(2, "2024-05-01T10:00:03.5Z last");
    // HTTP chunks that cut through frame headers and lines alike.
    E::Script script = {E::head(200, "application/vnd.docker.multiplexed-stream")};
    for (std::size_t at = 0; at < frames.size(); at += 7) script.push_back(E::chunk(frames.substr(at, 7)));
    script.push_back(E::end());
    engine_.route("/v1.47/containers/abc123/logs", script);

    std::vector<std::pair<std::optional<std::int64_t>, std::string>> lines;
    int opened = 0;
    // The last callback adds 1 while no line has come and 100 after that, so a total of 1 rules
    // out both a second call and a late one.
    const auto end = client().follow_logs(
        "abc123", [&](const DockerLogLine& l) { lines.emplace_back(l.timestamp_ms, l.text); }, [] { return false; },
        [&] { opened += lines.empty() ? 1 : 100; });
    ASSERT_TRUE(end.ok()) << end.error().message;
    EXPECT_EQ(*end, FollowEnd::StreamEnded);
    EXPECT_EQ(opened, 1);  // once, before the first line
    EXPECT_EQ(lines, (std::vector<std::pair<std::optional<std::int64_t>, std::string>>{
                         {1714557600123, "hello world"},
                         {1714557602000, "an error"},
                         {1714557601000, "partial line"},
                         {1714557603500, "last"}}));
    EXPECT_EQ(engine_.requests(), (std::vector<std::string>{"/_ping", "/v1.47/containers/abc123/logs" + kLogsQuery}));
}

// With no content type the client inspects the container: Tty true means plain bytes, Tty false
// means frames. If the inspect fails it reads frames, so an inspect error does not fail the
// follow.
TEST_F(DockerClientTest, FramingWithoutAContentTypeFollowsTheTerminal) {
    using E = FakeDockerEngine;
    struct Case {
        const char* inspect;
        std::string body;
    };
    const Case cases[] = {
        {R"({"Config":{"Tty":true}})", "2024-05-01T10:00:00Z on a terminal\r\n"},
        {R"({"Config":{"Tty":false}})", E::frame(1, "2024-05-01T10:00:00Z on a terminal\r\n")},
        {nullptr, E::frame(1, "2024-05-01T10:00:00Z on a terminal\r\n")},  // inspect fails: no terminal
    };
    for (const Case& c : cases) {
        engine_.route("/v1.47/containers/t1/logs", {E::head(200, ""), E::chunk(c.body), E::end()});
        engine_.route("/v1.47/containers/t1/json",
                      c.inspect ? E::json(200, c.inspect) : E::json(404, R"({"message":"gone"})"));
        std::vector<std::string> lines;
        const auto end = client().follow_logs("t1", [&](const DockerLogLine& l) { lines.emplace_back(l.text); },
                                              [] { return false; });
        ASSERT_TRUE(end.ok()) << end.error().message;
        EXPECT_EQ(lines, std::vector<std::string>{"on a terminal"}) << c.inspect;
    }
}

TEST_F(DockerClientTest, FollowsARawStream) {
    using E = FakeDockerEngine;
    // The break falls inside the second line's time stamp, so the stamp can be read only once the
    // line is whole. Without joining, "0:01Z two" would look like a line of its own.
    engine_.route("/v1.47/containers/tty/logs", {E::head(200, "application/vnd.docker.raw-stream"),
                                                 E::chunk("2024-05-01T10:00:00Z one\r\n2024-05-01T10:0"),
                                                 E::chunk("0:01Z two\n"), E::end()});
    std::vector<std::string> lines;
    const auto end = client().follow_logs("tty", [&](const DockerLogLine& l) { lines.emplace_back(l.text); },
                                          [] { return false; });
    ASSERT_TRUE(end.ok()) << end.error().message;
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
}

// Unlike a failed list, a failed follow gives the engine's error with no prefix, and the opened
// callback stays uncalled.
TEST_F(DockerClientTest, MissingContainerIsAnErrorWithTheEnginesMessage) {
    engine_.route("/v1.47/containers/nope/logs", FakeDockerEngine::json(404, R"({"message":"No such container: nope"})"));
    bool opened = false;
    const auto end =
        client().follow_logs("nope", [](const DockerLogLine&) {}, [] { return false; }, [&] { opened = true; });
    ASSERT_FALSE(end.ok());
    EXPECT_EQ(end.error().message, "Docker engine answered status 404: No such container: nope");
    EXPECT_FALSE(opened);
}

// Slash, question mark, equals sign, space and hash are percent-encoded, so the id cannot lead to
// another path or add a query. No route is set up for the target, so the follow fails; what counts
// is the recorded request.
TEST_F(DockerClientTest, ContainerIdIsOnePathSegment) {
    const auto end = client().follow_logs("../json?all=1 #x", [](const DockerLogLine&) {}, [] { return false; });
    ASSERT_FALSE(end.ok());
    EXPECT_EQ(engine_.requests(),
              (std::vector<std::string>{"/_ping", "/v1.47/containers/..%2Fjson%3Fall%3D1%20%23x/logs" + kLogsQuery}));
}

TEST_F(DockerClientTest, ConnectionHeldOpenThenClosed) {
    using E = FakeDockerEngine;
    struct Case {
        bool clean;  // the last chunk is sent before the connection closes
    };
    for (const Case c : {Case{true}, Case{false}}) {
        // The gate holds the stream open after "first". These words have no space after them, so
        // they are kept whole and not taken off as a time stamp.
        E::Script script = {E::head(200, "application/vnd.docker.multiplexed-stream"),
                            E::chunk(E::frame(1, "first\n")), E::gate(), E::chunk(E::frame(1, "second\nunfinished"))};
        if (c.clean) script.push_back(E::end());
        engine_.route("/v1.47/containers/held/logs", script);
        auto done = follow(client(), "held");
        ASSERT_TRUE(lines_.wait_for(1));
        // The line came while the connection was still open, so lines are handed over as they
        // arrive and not at the end.
        EXPECT_EQ(done.wait_for(0s), std::future_status::timeout);
        engine_.open_gate();
        ASSERT_EQ(done.wait_for(kDeadline), std::future_status::ready);
        const auto end = done.get();
        if (c.clean) {
            ASSERT_TRUE(end.ok()) << end.error().message;
            EXPECT_EQ(*end, FollowEnd::StreamEnded);
        } else {
            EXPECT_FALSE(end.ok());
        }
        EXPECT_EQ(lines_.get(), (std::vector<std::string>{"first", "second", "unfinished"}));
        lines_.clear();
        // Both cases share one engine; left open, the gate would let the second case run straight
        // through.
        engine_.close_gate();
    }
}

// An engine older than the client (Debian 12's speaks 1.41) refuses paths above its version; the
// client asks it first and speaks its version. Below 1.42 a logs answer says "raw-stream" for a
// framed stream too, so the container's terminal decides.
TEST_F(DockerClientTest, SpeaksTheVersionTheEngineSays) {
    using E = FakeDockerEngine;
    struct Case {
        bool in_ping;
        std::vector<std::string> asked_first;
    };
    // An engine that does not give its version in the ping answer is asked for it at /version.
    for (const Case& c : {Case{true, {"/_ping"}}, Case{false, {"/_ping", "/version"}}}) {
        // The fixture's engine already listens on docker.sock, so each case gets a socket of its
        // own.
        const auto socket = dir_ / (c.in_ping ? "ping.sock" : "version.sock");
        FakeDockerEngine engine(socket);
        engine.set_api_version("1.41", c.in_ping);
        engine.route("/v1.41/containers/json", E::json(200, R"([{"Id":"abc","Names":["/web"]}])"));
        engine.route("/v1.41/containers/abc/logs", {E::head(200, "application/vnd.docker.raw-stream"),
                                                    E::chunk(E::frame(1, "2024-05-01T10:00:00Z hello\n")), E::end()});
        engine.route("/v1.41/containers/abc/json", E::json(200, R"({"Config":{"Tty":false}})"));
        auto c1 = DockerClient::create({socket});
        ASSERT_TRUE(c1.ok());
        const auto list = c1->list_containers();
        ASSERT_TRUE(list.ok()) << list.error().message;
        EXPECT_EQ(list->size(), 1u);
        std::vector<std::string> lines;
        const auto end =
            c1->follow_logs("abc", [&](const DockerLogLine& l) { lines.emplace_back(l.text); }, [] { return false; });
        ASSERT_TRUE(end.ok()) << end.error().message;
        EXPECT_EQ(lines, std::vector<std::string>{"hello"});
        std::vector<std::string> asked = c.asked_first;  // once per client
        asked.insert(asked.end(), {"/v1.41/containers/json", "/v1.41/containers/abc/logs" + kLogsQuery,
                                   "/v1.41/containers/abc/json"});
        EXPECT_EQ(engine.requests(), asked);
    }
}

TEST_F(DockerClientTest, AnEngineOlderThanTheOldestSupportedIsRefused) {
    engine_.set_api_version("1.30");
    const std::string text = "Docker engine API 1.30 is older than 1.35, the oldest this app supports";
    const auto list = client().list_containers();
    ASSERT_FALSE(list.ok());
    EXPECT_EQ(list.error().message, "Failed to list containers: " + text);
    const auto end = client().follow_logs("abc", [](const DockerLogLine&) {}, [] { return false; });
    ASSERT_FALSE(end.ok());
    EXPECT_EQ(end.error().message, text);
    // The prefix covers /version as well as the versioned paths: the ping alone was enough to
    // refuse the engine.
    for (const auto& target : engine_.requests()) EXPECT_FALSE(target.starts_with("/v")) << target;
}

TEST_F(DockerClientTest, ThreadsSharingAClientAskTheVersionOnce) {
    engine_.route("/v1.47/containers/json", FakeDockerEngine::json(200, "[]"));
    // Each thread calls through its own copy, so a single ping means that copies share the version
    // found, even when they ask at the same time.
    const DockerClient shared = client();
    std::vector<std::future<bool>> calls;
    for (int i = 0; i < 4; ++i)
        calls.push_back(std::async(std::launch::async, [copy = shared] { return copy.list_containers().ok(); }));
    for (auto& call : calls) EXPECT_TRUE(call.get());
    const auto asked = engine_.requests();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "/_ping"), 1);
}

TEST_F(DockerClientTest, StopEndsTheFollowPromptly) {
    using E = FakeDockerEngine;
    // "two" has no line break, so it is still held back when "one" is seen; the stop has to
    // release it.
    engine_.route("/v1.47/containers/s/logs", {E::head(200, "application/vnd.docker.multiplexed-stream"),
                                               E::chunk(E::frame(1, "one\ntwo")), E::gate()});
    std::atomic<bool> stop = false;
    // No descriptor is passed, so the follow learns of the stop only by calling the predicate,
    // from its own thread; hence the atomic.
    auto done = follow(client(), "s", [&] { return stop.load(); });
    ASSERT_TRUE(lines_.wait_for(1));
    stop = true;
    ASSERT_EQ(done.wait_for(kDeadline), std::future_status::ready);
    const auto end = done.get();
    ASSERT_TRUE(end.ok()) << end.error().message;
    EXPECT_EQ(*end, FollowEnd::Stopped);
    // What arrived before the stop is handed over whole.
    EXPECT_EQ(lines_.get(), (std::vector<std::string>{"one", "two"}));
}

// A follow given a stop descriptor waits seconds at a time for a quiet container: the
// descriptor, not the wait's limit, ends it.
TEST_F(DockerClientTest, StopDescriptorEndsAQuietFollowAtOnce) {
    using E = FakeDockerEngine;
    engine_.route("/v1.47/containers/q/logs", {E::head(200, "application/vnd.docker.multiplexed-stream"),
                                               E::chunk(E::frame(1, "only\n")), E::gate()});
    base::UniqueFd stop_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    ASSERT_TRUE(stop_fd);
    std::atomic<bool> stop = false;
    auto done = follow(client(), "q", [&] { return stop.load(); }, stop_fd.get());
    ASSERT_TRUE(lines_.wait_for(1));
    // The flag goes first: once the descriptor wakes the follow, the predicate already returns
    // true.
    stop = true;
    const std::uint64_t one = 1;
    ASSERT_EQ(::write(stop_fd.get(), &one, sizeof one), ssize_t(sizeof one));
    ASSERT_EQ(done.wait_for(kDeadline), std::future_status::ready);
    const auto end = done.get();
    ASSERT_TRUE(end.ok()) << end.error().message;
    EXPECT_EQ(*end, FollowEnd::Stopped);
}

TEST_F(DockerClientTest, StopWhileWaitingForTheHead) {
    // The gate comes before the head, so the follow is stopped before the log opened. That still
    // counts as a success with Stopped and not as an error, also if the flag is set before the
    // request goes out.
    engine_.route("/v1.47/containers/quiet/logs", {FakeDockerEngine::gate()});
    std::atomic<bool> stop = false;
    auto done = follow(client(), "quiet", [&] { return stop.load(); });
    stop = true;
    ASSERT_EQ(done.wait_for(kDeadline), std::future_status::ready);
    const auto end = done.get();
    ASSERT_TRUE(end.ok());
    EXPECT_EQ(*end, FollowEnd::Stopped);
}

TEST_F(DockerClientTest, TimeOutCoversTheHeadOnly) {
    using E = FakeDockerEngine;
    engine_.route("/v1.47/containers/json", {E::gate()});
    const auto list = client(200ms).list_containers();
    ASSERT_FALSE(list.ok());
    EXPECT_EQ(list.error().message, "Failed to list containers: no answer from the Docker engine within 200 ms");

    // The pause of 600 ms is three times the client's limit, yet both lines arrive: once the head
    // is in, silence from a quiet container is no time-out.
    engine_.route("/v1.47/containers/slow/logs", {E::head(200, "application/vnd.docker.raw-stream"),
                                                  E::chunk("before\n"), E::hold(600ms), E::chunk("after\n"), E::end()});
    std::vector<std::string> lines;
    const auto end = client(200ms).follow_logs("slow", [&](const DockerLogLine& l) { lines.emplace_back(l.text); },
                                               [] { return false; });
    ASSERT_TRUE(end.ok()) << end.error().message;
    EXPECT_EQ(lines, (std::vector<std::string>{"before", "after"}));
    // The list request's script still waits at the gate; opening it lets that script finish.
    engine_.open_gate();
}

}  // namespace
}  // namespace trawlex::sources::docker
