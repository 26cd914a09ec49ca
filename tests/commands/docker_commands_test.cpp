/*
 * Checks how listing Docker containers and starting a Docker source behave when the engine is
 * absent, refuses connections or answers. Each test builds a context fixture, points the Docker
 * host at a unix socket path through a scoped object, and then runs a command on the fixture's
 * context. The scoped host has to exist before the command runs, since the command is given no
 * address of its own. Failures are told apart by the start of the error message, because the tests
 * leave the rest of the text open.
 */
#include "commands/docker_commands.hpp"

#include "commands/records_json.hpp"
#include "commands/source_commands.hpp"
#include "scoped_docker_host.hpp"
#include "source_context_fixture.hpp"
#include "sources/docker/docker_fake_engine.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace trawlex::commands::sources {
namespace {

using testing::ContextFixture;
using testing::ScopedDockerHost;

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

TEST(DockerCommands, NoSocketFileIsAConnectFailure) {
    ContextFixture f;
    ScopedDockerHost host("unix:///nonexistent/docker.sock");
    auto answer = f.run(list_docker_containers(f.ctx));
    ASSERT_FALSE(answer.ok());
    EXPECT_TRUE(starts_with(answer.error().message, "Failed to connect to Docker: ")) << answer.error().message;
}

TEST(DockerCommands, ASocketFileWithoutAnEngineIsAListFailure) {
    ContextFixture f;
    // Bound and never listened on: the file exists, connecting is refused.
    const auto socket_path = f.home / "docker.sock";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The struct was zeroed and the copy stops one byte short of the array, so the path stays
    // null-terminated.
    std::strncpy(addr.sun_path, socket_path.c_str(), sizeof(addr.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);

    ScopedDockerHost host("unix://" + socket_path.string());
    auto answer = f.run(list_docker_containers(f.ctx));
    ASSERT_FALSE(answer.ok());
    // Once the socket path exists, the fault surfaces one step later than with a missing file, and
    // the message names the listing instead of the connection.
    EXPECT_TRUE(starts_with(answer.error().message, "Failed to list containers: ")) << answer.error().message;
}

TEST(DockerCommands, ListsTheEnginesContainersInOrder) {
    ContextFixture f;
    const auto socket_path = f.home / "engine.sock";
    ::trawlex::testing::FakeDockerEngine engine(socket_path);
    engine.route("/v1.47/containers/json",
                 ::trawlex::testing::FakeDockerEngine::json(
                     200, R"([{"Id":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",)"
                          R"("Names":["//web","/alias"],"Image":"nginx:1","Status":"Up 2 hours","State":"running"},)"
                          R"({"Id":"fedcba","State":"running"}])"));
    ScopedDockerHost host("unix://" + socket_path.string());
    auto answer = f.run(list_docker_containers(f.ctx));
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    std::string json;
    base::JsonWriter w(json);
    write_json(w, std::span<const DockerContainerInfo>(answer.value()));
    // The id is cut to its first 12 characters, the first name loses both leading slashes, and the
    // alias is dropped. Fields the engine leaves out become empty strings, and the short id
    // "fedcba" stays whole.
    EXPECT_EQ(json, R"([{"id":"0123456789ab","name":"web","image":"nginx:1","status":"Up 2 hours"},)"
                    R"({"id":"fedcba","name":"","image":"","status":""}])");
}

TEST(DockerCommands, StartingASourceDoesNotAskTheEngine) {
    ContextFixture f;
    ScopedDockerHost host("unix:///nonexistent/docker.sock");
    auto channel = testing::recording_channel();
    // A parseable id comes back although nothing exists at the socket path, so callers learn of a
    // missing engine from the source's status and not from this result.
    const auto id = f.run(start_docker_source("no-such-container", "web", channel, f.ctx));
    ASSERT_TRUE(base::Uuid::parse(id).ok());
    const auto all = f.run(list_sources(f.ctx));
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].id.to_string(), id);
    EXPECT_EQ(all[0].name, "web");
    EXPECT_EQ(all[0].source_type, "docker");
    // The status follows the channel, and the task may have found the engine missing already.
    EXPECT_THAT(all[0].status, ::testing::AnyOf("active", "error"));
}

}  // namespace
}  // namespace trawlex::commands::sources
