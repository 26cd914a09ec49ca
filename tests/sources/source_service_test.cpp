#include "sources/source_service.hpp"

#include "runtime/recording_channel.hpp"
#include "runtime/runtime.hpp"
#include "sources/pipe_listener.hpp"
#include "stream_kind_support.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <fstream>

namespace trawlex::sources::service {
namespace {

using testing::eventually;
using testing::read_file;

struct ServiceFixture {
    trawlex::testing::TempDir home;
    app::AppState state = app::AppState::create();
    ::trawlex::runtime::Runtime rt{2};
    Paths paths = Paths::under_home(home.path());
    SourceService service{SourceServiceContext{state, rt.io().get_executor(), &rt.pool(), paths}};
    std::shared_ptr<::trawlex::runtime::RecordingChannel> channel =
        std::make_shared<::trawlex::runtime::RecordingChannel>();

    ~ServiceFixture() {
        // Stop every task before the runtime goes.
        state.source_handles->for_each([](const base::Uuid&, std::unique_ptr<app::SourceHandle>& h) { h->stop(); });
        rt.stop_and_join();
    }

    std::optional<storage::SourceMeta> meta(const std::string& id_text) {
        auto index = state.global_index->lock();
        const auto& metas = index->catalog().metas;
        auto it = metas.find(base::Uuid::parse(id_text).value());
        if (it == metas.end()) return std::nullopt;
        return it->second;
    }
    std::uint64_t count(const std::string& id_text) {
        return state.global_index->lock()->source_entry_count(base::Uuid::parse(id_text).value());
    }
    bool has_handle(const std::string& id_text) {
        return state.source_handles->contains(base::Uuid::parse(id_text).value());
    }
    std::filesystem::path session_file(const std::string& id_text) const {
        return paths.session_dir() / (id_text + ".log");
    }
};

TEST(SourceService, OpenFileOfAMissingPathFailsButStaysListed) {
    ServiceFixture f;
    auto opened = f.service.open_file("/no/such/app.log", f.channel);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().message, "File not found: /no/such/app.log");
    auto index = f.state.global_index->lock();
    ASSERT_EQ(index->catalog().metas.size(), 1u);
    const auto& meta = index->catalog().metas.begin()->second;
    EXPECT_EQ(meta.name, "app.log");
    EXPECT_EQ(meta.source_type, "file");
    EXPECT_EQ(meta.status, "active");
}

TEST(SourceService, OpenFileOfADirectoryFailsAtOnce) {
    ServiceFixture f;
    auto opened = f.service.open_file(f.home.path().string(), f.channel);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().message, "Is a directory (os error 21)");
}

TEST(SourceService, OpenFileIndexesAndStopCommandKeepsTheSource) {
    ServiceFixture f;
    const auto path = f.home.path() / "app.log";
    std::ofstream(path) << "{\"level\":\"info\",\"msg\":\"a\"}\n{\"level\":\"warn\",\"msg\":\"b\"}\n";
    auto opened = f.service.open_file(path.string(), f.channel);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    ASSERT_TRUE(eventually([&] { return f.count(opened.value()) == 2; }));

    ASSERT_TRUE(SourceService::stop_command(opened.value(), f.state).ok());
    EXPECT_TRUE(f.has_handle(opened.value()));
    EXPECT_EQ(f.count(opened.value()), 2u);
    EXPECT_TRUE(f.meta(opened.value()).has_value());

    auto after = SourceService::stop(opened.value(), f.state);
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(after.value(), 0u);
    EXPECT_FALSE(f.has_handle(opened.value()));
    EXPECT_FALSE(f.meta(opened.value()).has_value());
}

TEST(SourceService, StopCommandRejectsATextThatIsNotAnId) {
    ServiceFixture f;
    auto stopped = SourceService::stop_command("hello", f.state);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().message, base::Uuid::parse("hello").error().message);
    EXPECT_TRUE(SourceService::stop_command(base::Uuid::random_v4().to_string(), f.state).ok());
}

TEST(SourceService, CreatePipeChecksTheNameBeforeRegistering) {
    ServiceFixture f;
    auto bad = f.service.create_pipe("a b", f.channel);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message, "name may only contain letters, numbers, hyphens, and underscores");
    EXPECT_TRUE(f.state.global_index->lock()->catalog().metas.empty());
}

TEST(SourceService, CreatePipeBindsTheSocketAndServesWriters) {
    ServiceFixture f;
    auto created = f.service.create_pipe("web", f.channel);
    ASSERT_TRUE(created.ok()) << created.error().message;
    EXPECT_EQ(created.value().socket_path, (f.paths.pipes_dir() / "web.sock").string());
    EXPECT_EQ(f.meta(created.value().source_id)->status, "waiting");

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, created.value().socket_path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::write(fd, "hello\n", 6), 6);
    ::close(fd);
    ASSERT_TRUE(eventually([&] { return f.count(created.value().source_id) == 1; }));
}

// A second pipe of a live pipe's name is refused without the first one seeing a writer: its
// channel reports only the real writer that follows.
TEST(SourceService, CreatePipeOfALiveNameLeavesTheLivePipeAlone) {
    ServiceFixture f;
    auto live = f.service.create_pipe("web", f.channel);
    ASSERT_TRUE(live.ok()) << live.error().message;
    auto again = f.service.create_pipe("web", std::make_shared<::trawlex::runtime::RecordingChannel>());
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message, "Address already in use (os error 98)");

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, live.value().socket_path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::write(fd, "hello\n", 6), 6);
    ::close(fd);
    auto statuses = [&] {
        std::vector<std::string> out;
        for (const auto& m : f.channel->messages()) {
            if (m.find("\"sourceStatus\"") == std::string::npos) continue;
            out.push_back(m.find("\"status\":\"active\"") != std::string::npos ? "active" : "waiting");
        }
        return out;
    };
    ASSERT_TRUE(eventually([&] {
        const auto seen = statuses();
        return f.count(live.value().source_id) == 1 && !seen.empty() && seen.back() == "waiting";
    }));
    EXPECT_EQ(statuses(), (std::vector<std::string>{"active", "waiting"}));
}

TEST(SourceService, CreatePipeFailureAfterRegistrationKeepsTheRegistration) {
    ServiceFixture f;
    std::filesystem::create_directories(f.paths.home);
    std::ofstream(f.paths.trawlex_dir()) << "not a directory";
    auto created = f.service.create_pipe("web", f.channel);
    ASSERT_FALSE(created.ok());
    auto index = f.state.global_index->lock();
    ASSERT_EQ(index->catalog().metas.size(), 1u);
    EXPECT_EQ(index->catalog().metas.begin()->second.status, "waiting");
}

TEST(SourceService, CommandRestartContinuesTheSessionAndRenames) {
    ServiceFixture f;
    const auto id = f.service.start_command(std::nullopt, "printf 'first\\n'", std::nullopt, f.channel);
    EXPECT_EQ(f.meta(id)->name, "printf 'first\\n'");
    ASSERT_TRUE(eventually([&] { return f.count(id) == 1; }));

    auto second = std::make_shared<::trawlex::runtime::RecordingChannel>();
    ASSERT_TRUE(f.service.restart_command(id, std::string("renamed"), "printf 'second\\n'", std::nullopt, second).ok());
    ASSERT_TRUE(eventually([&] { return f.count(id) == 2; }));
    EXPECT_EQ(read_file(f.session_file(id)), "first\nsecond\n");
    EXPECT_EQ(f.meta(id)->name, "renamed");
    EXPECT_EQ(f.meta(id)->status, "active");
}

TEST(SourceService, RestartAfterRemovalRegistersTheSourceAgain) {
    ServiceFixture f;
    const auto id = f.service.start_command(std::string("job"), "printf 'one\\n'", std::nullopt, f.channel);
    ASSERT_TRUE(eventually([&] { return f.count(id) == 1; }));
    ASSERT_TRUE(SourceService::stop(id, f.state).ok());
    EXPECT_FALSE(f.meta(id).has_value());

    ASSERT_TRUE(f.service.restart_command(id, std::nullopt, "printf 'two\\n'", std::nullopt, f.channel).ok());
    ASSERT_TRUE(eventually([&] { return f.count(id) == 1; }));
    const auto meta = f.meta(id);
    ASSERT_TRUE(meta.has_value());
    EXPECT_EQ(meta->name, "printf 'two\\n'");
    EXPECT_EQ(meta->source_type, "command");
    EXPECT_TRUE(f.has_handle(id));
}

TEST(SourceService, RestartOfAnIdThatWasNeverASourceRunsUnlisted) {
    ServiceFixture f;
    const auto id = base::Uuid::random_v4().to_string();
    ASSERT_TRUE(f.service.restart_command(id, std::nullopt, "printf 'x\\n'", std::nullopt, f.channel).ok());
    EXPECT_TRUE(f.has_handle(id));
    EXPECT_FALSE(f.meta(id).has_value());
}

TEST(SourceService, DockerAndStdinAreRegisteredWithTheirNames) {
    ServiceFixture f;
    const auto docker = f.service.start_docker("abc123", "web-1", f.channel);
    const auto stdin_id = f.service.start_stdin(f.channel);
    EXPECT_EQ(f.meta(docker)->name, "web-1");
    EXPECT_EQ(f.meta(docker)->source_type, "docker");
    EXPECT_EQ(f.meta(stdin_id)->name, "stdin");
    EXPECT_EQ(f.meta(stdin_id)->source_type, "stdin");
    EXPECT_TRUE(f.has_handle(docker));
    EXPECT_TRUE(f.has_handle(stdin_id));
}

}  // namespace
}  // namespace trawlex::sources::service
