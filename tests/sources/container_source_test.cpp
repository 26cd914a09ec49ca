/*
 * Runs the container log source against a fake engine on a Unix socket in the temporary home. Each
 * engine replays a scripted HTTP answer, and the tests compare the session file, the index, the
 * statuses and the task's result. They cover a log that ends, a stop while following, a container
 * the engine does not know and an engine that cannot be reached.
 */
#include "sources/container_source.hpp"

#include "docker_fake_engine.hpp"
#include "stream_kind_support.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace trawlex::sources::docker {
namespace {

using E = trawlex::testing::FakeDockerEngine;
using testing::read_file;
using namespace std::chrono_literals;

struct DockerFixture : testing::StreamKindFixture {
    std::filesystem::path socket = home.path() / "docker.sock";
    std::optional<StopSender> stop;

    std::future<base::Result<void>> start(const std::filesystem::path& engine_socket) {
        auto [sender, receiver] = make_stop_signal();
        // Kept in the fixture, so the sender outlives this call and a test can stop the source
        // later.
        stop.emplace(std::move(sender));
        return testing::start(rt, run_docker_source(paths, "abc123", task, std::move(receiver),
                                                    DockerClientOptions{engine_socket, 5s}, rt.pool()));
    }
    std::vector<std::int64_t> timestamps() {
        std::vector<std::int64_t> out;
        // Held for the whole loop, since the entries are read in place while the source may be
        // adding more.
        auto locked = task.index->lock();
        for (const auto& e : locked->entries_for_source(task.source_id, UINT64_MAX)) out.push_back(e.timestamp_ms);
        return out;
    }
};

TEST(DockerSource, IndexesTheLogWithTheEnginesTimeStampsThenDone) {
    DockerFixture f;
    E engine(f.socket);
    // The text "an er" and "ror" in two frames of stream 2 must join into one line. The two blank
    // lines are dropped, and "no-date" is cut off like a time stamp though it is none.
    const std::string frames = E::frame(1, "2024-05-01T10:00:00.123456789Z hello world\r\n\r\n") +
                               E::frame(2, "2024-05-01T12:00:01+02:00 an er") + E::frame(2, "ror\n") +
                               E::frame(1, "2024-05-01T10:00:02Z \n") + E::frame(1, "no-date first word\n");
    E::Script script = {E::head(200, "application/vnd.docker.multiplexed-stream")};
    // A frame's header is 8 bytes long, so pieces of 5 split every header as well as the text.
    for (std::size_t at = 0; at < frames.size(); at += 5) script.push_back(E::chunk(frames.substr(at, 5)));
    script.push_back(E::end());
    engine.route("/v1.47/containers/abc123/logs", script);

    auto done = f.start(f.socket);
    ASSERT_TRUE(testing::finished_ok(done));
    EXPECT_EQ(f.statuses(), (std::vector<std::string>{"active", "done"}));
    EXPECT_EQ(read_file(f.session_file()), "hello world\nan error\nfirst word\n");
    ASSERT_EQ(f.total(), 3u);
    const auto ts = f.timestamps();
    EXPECT_EQ(ts[0], 1714557600123);
    // 12:00:01 at +02:00 is 10:00:01 UTC. The third entry came without a readable time, so its
    // stamp is left unchecked.
    EXPECT_EQ(ts[1], 1714557601000);
}

TEST(DockerSource, StopWhileFollowingSendsStopped) {
    DockerFixture f;
    E engine(f.socket);
    engine.route("/v1.47/containers/abc123/logs",
                 {E::head(200, "application/vnd.docker.multiplexed-stream"),
                  E::chunk(E::frame(1, "2024-05-01T10:00:00Z first\n")), E::hold(60s)});
    auto done = f.start(f.socket);
    // Once the first line is indexed, the source is following a response that the engine holds
    // open.
    ASSERT_TRUE(testing::eventually([&] { return f.total() == 1; }));
    f.stop->send();
    ASSERT_TRUE(testing::finished_ok(done));
    EXPECT_EQ(f.statuses(), (std::vector<std::string>{"active", "stopped"}));
}

TEST(DockerSource, AMissingContainerIsLoggedAndEndsDone) {
    trawlex::testing::LogCapture log({"sources"});
    DockerFixture f;
    E engine(f.socket);
    // The engine listens but has no route for this container, so connecting works and only the log
    // request fails. That is why "active" is still sent and the task ends without an error.
    auto done = f.start(f.socket);
    ASSERT_TRUE(testing::finished_ok(done));
    EXPECT_EQ(f.statuses(), (std::vector<std::string>{"active", "done"}));
    const auto texts = log.texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [](const std::string& t) { return t.starts_with("Docker log stream error: "); }));
}

TEST(DockerSource, NoEngineSocketEndsWithoutAStatus) {
    DockerFixture f;
    // Nothing listens here, so the task itself returns the error and no status is sent, although
    // the session file has been created by then.
    auto done = f.start(f.home.path() / "missing.sock");
    ASSERT_EQ(done.wait_until(testing::deadline()), std::future_status::ready);
    auto result = done.get();
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().message.starts_with("Failed to connect to Docker: "));
    EXPECT_TRUE(f.statuses().empty());
    EXPECT_TRUE(std::filesystem::exists(f.session_file()));
}

}  // namespace
}  // namespace trawlex::sources::docker
