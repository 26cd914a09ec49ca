/*
 * Runs the Docker log source against a scripted engine on a Unix socket and checks what reaches
 * the status channel, the session file and the index. Tests route an answer for the log and, where
 * its end matters, one for the container's inspect, then start the source and wait on its future.
 * The statuses tell how far a run came: "active" once the log opened, then "done" or "stopped", or
 * "error" alone when it never opened. A socket path that does not exist differs, since the task's
 * own result then carries the failure.
 */
#include "sources/docker/container_source.hpp"

#include "docker_fake_engine.hpp"
#include "sources/stream_kind_support.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace trawlex::sources::docker {
namespace {

using E = trawlex::testing::FakeDockerEngine;
using testing::read_file;
using namespace std::chrono_literals;

// The socket path can use the home directory because bases are built before members. The sender is
// optional since there is none until start() makes the signal.
struct DockerFixture : testing::StreamKindFixture {
    std::filesystem::path socket = home.path() / "docker.sock";
    std::optional<StopSender> stop;

    // The receiver moves into the source while the sender stays in the fixture, so a test can stop
    // the run at a moment it picks. A second start would replace the first run's sender.
    std::future<base::Result<void>> start(const std::filesystem::path& engine_socket) {
        auto [sender, receiver] = make_stop_signal();
        stop.emplace(std::move(sender));
        return testing::start(rt, run_docker_source(paths, "abc123", task, std::move(receiver),
                                                    DockerClientOptions{engine_socket, 5s}, rt.pool()));
    }
    // The order is the index's own and not sorted by time: the long-lines test gets 1714557601000
    // before 1714557600123, matching the order of the lines in the session file.
    std::vector<std::int64_t> timestamps() {
        std::vector<std::int64_t> out;
        auto locked = task.index->lock();
        for (const auto& e : locked->entries_for_source(task.source_id, UINT64_MAX)) out.push_back(e.timestamp_ms);
        return out;
    }
};

TEST(DockerSource, IndexesTheLogWithTheEnginesTimeStampsThenDone) {
    DockerFixture f;
    E engine(f.socket);
    // Five lines go in and three are stored: the bare line break and the line with only a time
    // stamp are dropped. The two stderr frames join into "an error". Text up to the first space is
    // taken off as the stamp even when it is no date, so "no-date first word" is stored as "first
    // word".
    const std::string frames = E::frame(1, "2024-05-01T10:00:00.123456789Z hello world\r\n\r\n") +
                               E::frame(2, "2024-05-01T12:00:01+02:00 an er") + E::frame(2, "ror\n") +
                               E::frame(1, "2024-05-01T10:00:02Z \n") + E::frame(1, "no-date first word\n");
    E::Script script = {E::head(200, "application/vnd.docker.multiplexed-stream")};
    // A frame header is 8 bytes, so with chunks of 5 each header arrives in at least two chunks
    // and has to be put together across reads.
    for (std::size_t at = 0; at < frames.size(); at += 5) script.push_back(E::chunk(frames.substr(at, 5)));
    script.push_back(E::end());
    engine.route("/v1.47/containers/abc123/logs", script);

    auto done = f.start(f.socket);
    ASSERT_TRUE(testing::finished_ok(done));
    EXPECT_EQ(f.statuses(), (std::vector<std::string>{"active", "done"}));
    EXPECT_EQ(read_file(f.session_file()), "hello world\nan error\nfirst word\n");
    ASSERT_EQ(f.total(), 3u);
    const auto ts = f.timestamps();
    // Fractions are cut to whole milliseconds, .123456789 giving 123, and the offset is applied:
    // 12:00:01+02:00 is 10:00:01 UTC, thus 1714557601000.
    EXPECT_EQ(ts[0], 1714557600123);
    EXPECT_EQ(ts[1], 1714557601000);
}

TEST(DockerSource, StopWhileFollowingSendsStopped) {
    DockerFixture f;
    E engine(f.socket);
    engine.route("/v1.47/containers/abc123/logs",
                 {E::head(200, "application/vnd.docker.multiplexed-stream"),
                  E::chunk(E::frame(1, "2024-05-01T10:00:00Z first\n")), E::hold(60s)});
    auto done = f.start(f.socket);
    // Waiting for the indexed line makes sure the log is open and being followed before the stop,
    // without which "active" might be missing.
    ASSERT_TRUE(testing::eventually([&] { return f.total() == 1; }));
    f.stop->send();
    ASSERT_TRUE(testing::finished_ok(done));
    EXPECT_EQ(f.statuses(), (std::vector<std::string>{"active", "stopped"}));
    // A stop is no end of the container's: the engine is not asked why, and "stopped" says no more.
    EXPECT_EQ(f.status_messages(), (std::vector<std::string>{"", ""}));
    for (const auto& target : engine.requests()) EXPECT_FALSE(target.ends_with("/json")) << target;
}

// A log that cannot be opened ends the source with "error" and the reason, never "active".
TEST(DockerSource, ALogThatCannotBeOpenedEndsWithError) {
    struct Case {
        const char* name;
        std::string api_version;
        // Empty means that no logs route is set up: the version is refused before the log is asked
        // for.
        E::Script script;
        std::string message;
    };
    const Case cases[] = {
        {"missing container", "1.47", E::json(404, R"({"message":"No such container: abc123"})"),
         "Docker engine answered status 404: No such container: abc123"},
        {"no log driver", "1.47", E::json(501, R"({"message":"configured logging driver does not support reading"})"),
         "Docker engine answered status 501: configured logging driver does not support reading"},
        {"engine too old", "1.30", {},
         "Docker engine API 1.30 is older than 1.35, the oldest this app supports"},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so the count of 1 below covers this case alone; declared before
        // the fixture, it also outlives it.
        trawlex::testing::LogCapture log({"sources"});
        DockerFixture f;
        E engine(f.socket);
        engine.set_api_version(c.api_version);
        if (!c.script.empty()) engine.route("/v1.47/containers/abc123/logs", c.script);
        auto done = f.start(f.socket);
        ASSERT_TRUE(testing::finished_ok(done)) << c.name;
        EXPECT_EQ(f.statuses(), std::vector<std::string>{"error"}) << c.name;
        const auto messages = f.channel->messages();
        ASSERT_FALSE(messages.empty());
        EXPECT_NE(messages.back().find("\"message\":\"" + c.message + "\""), std::string::npos)
            << c.name << ": " << messages.back();
        const auto texts = log.texts();
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "Docker log stream error: " + c.message), 1) << c.name;
    }
}

TEST(DockerSource, AnEngineThatDoesNotAnswerEndsWithError) {
    DockerFixture f;
    // The path exists, so the client can be made and the failure comes with the first request. The
    // source then reports "error" itself and the task still succeeds.
    std::ofstream(f.socket).put('x');  // a socket file, nobody behind it
    auto done = f.start(f.socket);
    ASSERT_TRUE(testing::finished_ok(done));
    EXPECT_EQ(f.statuses(), std::vector<std::string>{"error"});
}

// A stream that breaks after it opened is logged, and the source is done with what it got.
TEST(DockerSource, AStreamBrokenAfterItOpenedEndsDone) {
    trawlex::testing::LogCapture log({"sources"});
    DockerFixture f;
    E engine(f.socket);
    // No E::end() follows, so the connection closes without the last HTTP chunk, which the client
    // takes as a broken stream and not as an end.
    engine.route("/v1.47/containers/abc123/logs", {E::head(200, "application/vnd.docker.multiplexed-stream"),
                                                   E::chunk(E::frame(1, "2024-05-01T10:00:00Z first\n"))});
    auto done = f.start(f.socket);
    ASSERT_TRUE(testing::finished_ok(done));
    EXPECT_EQ(f.statuses(), (std::vector<std::string>{"active", "done"}));
    EXPECT_EQ(f.total(), 1u);
    const auto texts = log.texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [](const std::string& t) { return t.starts_with("Docker log stream error: "); }));
}

// Long lines come in the engine's 16 KiB pieces, each with its own time stamp; the session file
// holds what the container wrote, as `docker logs` prints it, with the first piece's time.
TEST(DockerSource, LongLinesAreStoredAsTheContainerWroteThem) {
    // At 16384 bytes a piece, 40000 bytes make three pieces (16384, 16384, 7232) and 20000 make
    // two (16384, 3616). As 16384 leaves 4 when divided by 26, the second piece starts with 'e',
    // so swapped pieces would show.
    std::string out(40000, ' ');
    std::string err(20000, ' ');
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>('a' + i % 26);
    for (std::size_t i = 0; i < err.size(); ++i) err[i] = static_cast<char>('A' + i % 26);
    const auto out_pieces = E::stamped_pieces(out, "2024-05-01T10:00:00.123456789Z", "2024-05-01T10:00:00.123999999Z");
    const auto err_pieces = E::stamped_pieces(err, "2024-05-01T10:00:01Z", "2024-05-01T10:00:02Z");
    struct Case {
        const char* content_type;
        std::string body;
        std::string stored;
        std::vector<std::int64_t> times;
    };
    std::string mux;
    std::string raw;
    // The multiplexed body runs out, err, out, err, out, so the stderr line is complete first and
    // is stored first. A raw stream has no frames to tell the two apart, so it carries stdout
    // alone.
    for (std::size_t i = 0; i < out_pieces.size(); ++i) {
        mux += E::frame(1, out_pieces[i]);
        if (i < err_pieces.size()) mux += E::frame(2, err_pieces[i]);
        raw += out_pieces[i];
    }
    const Case cases[] = {
        {"application/vnd.docker.multiplexed-stream", mux, err + "\n" + out + "\n", {1714557601000, 1714557600123}},
        {"application/vnd.docker.raw-stream", raw, out + "\n", {1714557600123}},
    };
    for (const Case& c : cases) {
        DockerFixture f;
        E engine(f.socket);
        E::Script script = {E::head(200, c.content_type)};
        for (std::size_t at = 0; at < c.body.size(); at += 5000) script.push_back(E::chunk(c.body.substr(at, 5000)));
        script.push_back(E::end());
        engine.route("/v1.47/containers/abc123/logs", script);
        auto done = f.start(f.socket);
        ASSERT_TRUE(testing::finished_ok(done)) << c.content_type;
        EXPECT_TRUE(read_file(f.session_file()) == c.stored) << c.content_type;
        EXPECT_EQ(f.timestamps(), c.times) << c.content_type;
    }
}

// The task fails with the reason, which the task's wrapper logs and sends as "error"; the body
// sends nothing itself, so the page is told once.
TEST(DockerSource, NoEngineSocketFailsTheTaskWithTheConnectError) {
    DockerFixture f;
    auto done = f.start(f.home.path() / "missing.sock");
    // finished_ok() would not do here, as the future is meant to hold an error.
    ASSERT_EQ(done.wait_until(testing::deadline()), std::future_status::ready);
    auto result = done.get();
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().message.starts_with("Failed to connect to Docker: "));
    EXPECT_TRUE(f.statuses().empty());
    EXPECT_TRUE(std::filesystem::exists(f.session_file()));
}

// Once a followed log has ended on its own, the engine is asked what became of the container,
// and "done" says it.
TEST(DockerSource, AnEndedLogSaysWhyBesideDone) {
    // "Running" is false even in the "running" case, which still expects "log stream ended": the
    // reason is taken from "Status".
    const auto state = [](const std::string& status, int code) {
        return E::json(200, R"({"Id":"abc123","State":{"Status":")" + status +
                                R"(","Running":false,"ExitCode":)" + std::to_string(code) + "}}");
    };
    struct Case {
        const char* name;
        E::Script inspect;  // the answer to the container's inspect; none: the engine stops instead
        std::string why;
    };
    const Case cases[] = {
        {"exited", state("exited", 137), "exited with code 137"},
        {"exited cleanly", state("exited", 0), "exited with code 0"},
        {"restarting by its policy", state("restarting", 1), "exited with code 1"},
        {"being removed", state("removing", 137), "container removed"},
        {"removed", E::json(404, R"({"message":"No such container: abc123"})"), "container removed"},
        {"still running", state("running", 0), "log stream ended"},
        {"engine error", E::json(500, R"({"message":"boom"})"), "Docker engine answered status 500: boom"},
        {"engine stopped", {}, "Docker engine stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DockerFixture f;
        std::optional<E> engine(std::in_place, f.socket);
        const bool engine_stops = c.inspect.empty();
        E::Script log = {E::head(200, "application/vnd.docker.multiplexed-stream"),
                         E::chunk(E::frame(1, "2024-05-01T10:00:00Z last words\n"))};
        // An engine that stops cuts the log off; a container that ends has it end.
        log.push_back(engine_stops ? E::gate() : E::end());
        engine->route("/v1.47/containers/abc123/logs", log);
        if (!engine_stops) engine->route("/v1.47/containers/abc123/json", c.inspect);

        auto done = f.start(f.socket);
        if (engine_stops) {
            // The line must be indexed before the engine goes, or the total of 1 checked at the
            // end would depend on timing.
            ASSERT_TRUE(testing::eventually([&] { return f.total() == 1; }));
            engine.reset();
        }
        ASSERT_TRUE(testing::finished_ok(done));
        EXPECT_EQ(f.statuses(), (std::vector<std::string>{"active", "done"}));
        EXPECT_EQ(f.status_messages().back(), c.why);
        EXPECT_EQ(f.total(), 1u);
    }
}

}  // namespace
}  // namespace trawlex::sources::docker
