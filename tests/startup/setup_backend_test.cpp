#include "startup/setup_backend.hpp"

#include "commands/command_context.hpp"
#include "formats/registry.hpp"
#include "startup/setup_paths.hpp"
#include "dispatch_test_support.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace trawlex::startup {
namespace {

using testing::CallProbe;

std::string ask(const Backend& backend, std::string command, std::string_view args) {
    CallProbe probe;
    EXPECT_TRUE(invoke_handler(probe.make(std::move(command), args), backend.dispatch()));
    return probe.answer->wait();
}

// Right after start the index is empty and no source is open.
TEST(Backend, StartsEmpty) {
    trawlex::testing::TempDir home;
    auto backend = Backend::create(sources::Paths::under_home(home.path()), 2);
    EXPECT_EQ(ask(*backend, "get_total_count", "{}"), "ok 0");
    EXPECT_EQ(ask(*backend, "list_sources", "{}"), "ok []");
}

// The source service runs its tasks on the back end's runtime and pool: a file opened through a
// command is read to the end and its rows come back.
TEST(Backend, OpensAFileThroughTheDispatcher) {
    trawlex::testing::TempDir home;
    auto file = home / "app.log";
    std::ofstream(file) << "one\ntwo\nthree\n";
    auto backend = Backend::create(sources::Paths::under_home(home.path()), 2);

    CallProbe open;
    std::string args = R"({"path":")" + file.string() + R"(","onMessage":"__CHANNEL__:7"})";
    ASSERT_TRUE(invoke_handler(open.make("open_file_source", args), backend->dispatch()));
    EXPECT_TRUE(open.answer->wait().starts_with("ok \""));
    ASSERT_TRUE(trawlex::testing::eventually([&] {
        auto channel = open.channels->channel(7);
        if (!channel) return false;
        for (const auto& m : channel->messages())
            if (m.find(R"("type":"sourceStatus")") != std::string::npos && m.find(R"("status":"active")") != std::string::npos)
                return true;
        return false;
    }));
    EXPECT_EQ(ask(*backend, "get_total_count", "{}"), "ok 3");
}

// An earlier run's session file is deleted at start and said so once; a start that finds none
// logs nothing.
TEST(Backend, StartDeletesTheSessionFilesOfEarlierRuns) {
    trawlex::testing::LogCapture log({"startup"}, spdlog::level::info);
    trawlex::testing::TempDir home;
    const auto paths = sources::Paths::under_home(home.path());
    std::filesystem::create_directories(paths.session_dir());
    const auto stale = paths.session_dir() / "0f8fad5b-d9cb-469f-a165-70867728950e.log";
    std::ofstream(stale) << "one\ntwo\n";
    auto backend = Backend::create(paths, 1);
    ASSERT_TRUE(trawlex::testing::eventually([&] { return !std::filesystem::exists(stale); }));
    ASSERT_TRUE(trawlex::testing::eventually([&] { return !log.texts().empty(); }));
    EXPECT_EQ(log.texts(), std::vector<std::string>{"removed 1 session files of earlier runs (8 bytes)"});
    EXPECT_EQ(log.events().front().level, spdlog::level::info);

    auto again = Backend::create(paths, 1);
    again.reset();  // its pool has run the sweep when it is joined
    EXPECT_EQ(log.texts().size(), 1u);
}

// Whether a format in the user's configuration directory (under XDG_CONFIG_HOME) comes first.
bool user_format_comes_first() {
    trawlex::testing::TempDir home;
    auto paths = sources::Paths::under_home(home.path());
    std::filesystem::create_directories(paths.formats_dir());
    std::ofstream(paths.formats_dir() / "mine.json")
        << R"json({"mine_app": {"title": "Mine", "file-type": "text", "regex": {"std": {"pattern": "^MINE (?P<body>.*)"}}}})json";
    auto backend = Backend::create(paths, 1);
    const auto& formats = formats::registry::get().formats;
    return !formats.empty() && formats.front()->name == "mine_app";
}

// The registry is filled once per process, so the check runs in a fresh process of its own: any
// earlier test in this binary would have filled it already.
TEST(Backend, LoadsTheUserFormatsDirectory) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(user_format_comes_first() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(Paths, WebviewDataDirectoryIsPrivate) {
    trawlex::testing::TempDir home;
    auto paths = sources::Paths::under_home(home.path());
    auto dir = webview_data_dir(paths);
    EXPECT_EQ(dir, home.path() / ".local" / "share" / "trawlex" / "webview");
    struct stat info {};
    ASSERT_EQ(::stat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(webview_data_dir(paths), dir);  // already there
}

// Without HOME the account's home directory is used; the XDG variables still apply.
TEST(Paths, FallsBackToTheAccountHome) {
    trawlex::testing::TempDir data;
    ::unsetenv("HOME");
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    auto paths = resolve_paths();
    ASSERT_TRUE(paths.ok()) << paths.error().message;
    EXPECT_TRUE(paths.value().home.is_absolute());
    EXPECT_EQ(paths.value().data_home, data.path());
}

}  // namespace
}  // namespace trawlex::startup
