/*
 * Drives SourceService through real files, Unix sockets and shell commands under a temporary home.
 * A fixture builds the state, runtime, paths and service, and on its way out stops the handles
 * before it joins the runtime. Opening or starting a source answers with its id while a task fills
 * the index on a worker, so the tests poll with eventually for entry counts and statuses. What a
 * call left behind is read from the catalog, the handle and relay maps and the session files.
 * stop_command ends a run but keeps the source; stop removes the source altogether.
 */
#include "sources/source_service.hpp"

#include "runtime/recording_channel.hpp"
#include "runtime/runtime.hpp"
#include "sources/pipe/pipe_listener.hpp"
#include "stream_kind_support.hpp"
#include "support/temp_dir.hpp"

#include <asio/post.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <latch>
#include <thread>

namespace trawlex::sources::service {
namespace {

using testing::eventually;
using testing::read_file;

// The order of the members matters: paths is built from home, and service from state, rt and
// paths, so each must be declared after what it uses. Destruction runs the other way round.
struct ServiceFixture {
    // Two workers by default; a test that has to know when a task can run passes 1.
    explicit ServiceFixture(std::size_t threads = 2) : rt(threads) {}

    trawlex::testing::TempDir home;
    app::AppState state = app::AppState::create();
    ::trawlex::runtime::Runtime rt;
    Paths paths = Paths::under_home(home.path());
    SourceService service{SourceServiceContext{state, rt.io().get_executor(), &rt.pool(), paths}};
    std::shared_ptr<::trawlex::runtime::RecordingChannel> channel =
        std::make_shared<::trawlex::runtime::RecordingChannel>();

    ~ServiceFixture() {
        // Stop every task before the runtime goes.
        state.source_handles->for_each([](const base::Uuid&, std::unique_ptr<app::SourceHandle>& h) { h->stop(); });
        // The members are destroyed after this body, channel first and home last, so the workers
        // are joined while everything they use still exists.
        rt.stop_and_join();
    }

    // Nothing of a failed opening is left: no catalog record, relay or handle.
    bool nothing_registered() {
        // The lock is a temporary that lives to the end of the whole expression, so it is still
        // held while the sizes of the relay and handle maps are read.
        return state.global_index->lock()->catalog().metas.empty() && state.source_relays->size() == 0 &&
               state.source_handles->size() == 0;
    }
    // Answers a copy, so the caller can look at it after the lock is released. An id without a
    // catalog record gives nullopt.
    std::optional<storage::SourceMeta> meta(const std::string& id_text) {
        auto index = state.global_index->lock();
        const auto& metas = index->catalog().metas;
        // The text must be a valid id, since value() is taken without a check; the helpers below
        // expect the same.
        auto it = metas.find(base::Uuid::parse(id_text).value());
        if (it == metas.end()) return std::nullopt;
        return it->second;
    }
    // Also 0 for a source that was removed, which makes it fit for polling and for checks after a
    // removal.
    std::uint64_t count(const std::string& id_text) {
        return state.global_index->lock()->source_entry_count(base::Uuid::parse(id_text).value());
    }
    bool has_handle(const std::string& id_text) {
        return state.source_handles->contains(base::Uuid::parse(id_text).value());
    }
    // A session file is named after the id of its source, so a restarted command with the same id
    // finds the same file.
    std::filesystem::path session_file(const std::string& id_text) const {
        return paths.session_dir() / (id_text + ".log");
    }
};

TEST(SourceService, OpenFileOfAMissingPathFailsAndRegistersNothing) {
    ServiceFixture f;
    auto opened = f.service.open_file("/no/such/app.log", f.channel);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().message, "File not found: /no/such/app.log");
    EXPECT_TRUE(f.nothing_registered());
}

TEST(SourceService, OpenFileOfADirectoryFailsAtOnce) {
    ServiceFixture f;
    auto opened = f.service.open_file(f.home.path().string(), f.channel);
    ASSERT_FALSE(opened.ok());
    // 21 is EISDIR on Linux. A directory gets this system text, not the wording used for the other
    // paths that are no regular files.
    EXPECT_EQ(opened.error().message, f.home.path().string() + ": Is a directory (os error 21)");
    EXPECT_TRUE(f.nothing_registered());
}

// A path the file task could only wait on for good, or read for ever, is refused by its kind.
struct NotRegularCase {
    // Used in the skip message and as the suffix of the test's name, so it may hold only letters,
    // digits and underscores.
    const char* name;
    // Makes the path in `dir`; false when this machine has no such thing.
    bool (*make)(const std::filesystem::path& path);
};

bool make_fifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

bool make_socket(const std::filesystem::path& path) {
    // Bound and left without a listener: the file stays a socket after the descriptor is gone.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and one byte fewer than the array holds is copied, so the path
    // keeps its terminating null: with 108 bytes on Linux, at most 107 are copied.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    // It is bind that creates the file. When it fails, the false makes the test skip.
    return bound;
}

// A writer connected to a pipe source's socket; -1 when it cannot connect.
int connect_writer(const std::string& socket_path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    ::close(fd);
    return -1;
}

bool link_to(const std::filesystem::path& path, const std::filesystem::path& target) {
    std::error_code ec;
    // Checked first because create_symlink would succeed with a missing target and leave a
    // dangling link, which is a different case from the one wanted.
    if (!std::filesystem::exists(target, ec)) return false;
    std::filesystem::create_symlink(target, path, ec);
    return !ec;
}

bool make_char_device_link(const std::filesystem::path& path) { return link_to(path, "/dev/zero"); }

bool make_block_device_link(const std::filesystem::path& path) {
    std::error_code ec;
    // Takes the first block device found. If /dev cannot be listed, the error code form yields an
    // empty range, so the loop is passed over and the test is skipped.
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
        if (entry.is_block_file(ec)) return link_to(path, entry.path());
    }
    return false;
}

class OpenFileOfANonRegularPath : public ::testing::TestWithParam<NotRegularCase> {};

TEST_P(OpenFileOfANonRegularPath, FailsAtOnceAndRegistersNothing) {
    ServiceFixture f;
    const auto path = f.home.path() / "app.log";
    // The path is free until make creates it, as each test has its own home.
    if (!GetParam().make(path)) GTEST_SKIP() << "no " << GetParam().name << " here";
    auto opened = f.service.open_file(path.string(), f.channel);
    ASSERT_FALSE(opened.ok());
    // The message names the path as it was given: for the two link cases that is the link, not the
    // device behind it.
    EXPECT_EQ(opened.error().message, path.string() + " is not a regular file");
    EXPECT_TRUE(f.nothing_registered());
}

// The last argument turns the case name into the test's suffix, so the first case ends in /fifo
// instead of /0.
INSTANTIATE_TEST_SUITE_P(Kinds, OpenFileOfANonRegularPath,
                         ::testing::Values(NotRegularCase{"fifo", make_fifo}, NotRegularCase{"socket", make_socket},
                                           NotRegularCase{"link_to_dev_zero", make_char_device_link},
                                           NotRegularCase{"link_to_block_device", make_block_device_link}),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs `fn` as the user nobody when this process runs as root, who may read any file, in a
// child that gives up its rights first; otherwise right here. Answers what `fn` answered.
std::string as_unprivileged(const std::function<std::string()>& fn) {
    // A user other than root is already bound by the file's permission bits, so no child is
    // needed.
    if (::geteuid() != 0) return fn();
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return "pipe failed";
    // Only the calling thread exists in the child. Whatever threads fn needs it has to start
    // itself, after the fork.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        // The order is required: once setuid has given up root, the process may no longer change
        // its groups. The short circuit means fn runs only if all three calls succeeded.
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
        // A failed drop is reported as text, so the comparison in the test fails visibly. The
        // child then leaves through _exit, which runs no exit handlers or static destructors
        // inherited from the parent.
        const std::string answer = dropped ? fn() : "could not drop to nobody";
        (void)!::write(out[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(out[1]);
    // The parent has closed its own write end by now; otherwise the read below would never see the
    // end of the data. It also reads before it waits, so a child with a long answer cannot block
    // on a full pipe.
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        // An interrupted read returns -1, which keeps the loop going; it is tried again, while any
        // other error ends the answer with what has arrived.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return answer;
}

TEST(SourceService, OpenFileThatCannotBeReadFailsWithTheSystemTextAndRegistersNothing) {
    trawlex::testing::TempDir dir;
    // Reachable by nobody; only the file itself is closed to it.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
    const auto path = dir / "secret.log";
    std::ofstream(path) << "{\"level\":\"info\",\"msg\":\"a\"}\n";
    ::chmod(path.c_str(), 0);
    // The fixture is built inside the callable, so as root its runtime threads and temporary home
    // come into being in the child, after the rights are gone.
    const std::string answer = as_unprivileged([&] {
        ServiceFixture f;
        auto opened = f.service.open_file(path.string(), f.channel);
        // Only text comes back from the child, so each outcome is its own string: an unexpected
        // success, something left registered, or the error message.
        if (opened.ok()) return std::string("opened");
        if (!f.nothing_registered()) return std::string("registered");
        return opened.error().message;
    });
    EXPECT_EQ(answer, path.string() + ": Permission denied (os error 13)");
}

// Filled on the worker at the moment open_file answers and checked later on the test's thread, so
// the checks do not race with the file task.
struct AnswerSeen {
    std::string id;
    std::size_t messages = 0;
    std::string status;
};

TEST(SourceService, OpenFileFromAWorkerAnswersBeforeTheTaskHasRun) {
    // With a single worker the file task cannot start until the posted function has returned,
    // which makes the order certain.
    ServiceFixture f(1);
    const auto path = f.home.path() / "app.log";
    std::ofstream(path) << "{\"level\":\"info\",\"msg\":\"a\"}\n";
    std::promise<AnswerSeen> answered;
    auto answer = answered.get_future();
    // As a command body does: called on a worker, here the only one.
    asio::post(f.rt.io(), [&] {
        auto opened = f.service.open_file(path.string(), f.channel);
        AnswerSeen seen;
        // Read while the only worker is still busy here, so a message could come only from work
        // done inside open_file.
        seen.messages = f.channel->messages().size();
        // On failure this holds the error text, which the failed parse below then prints.
        seen.id = opened.ok() ? opened.value() : opened.error().message;
        if (opened.ok()) seen.status = f.meta(seen.id)->status;
        answered.set_value(std::move(seen));
    });
    // Waiting with a deadline turns an open_file that never answers into a failure, where a plain
    // get() would hang.
    ASSERT_EQ(answer.wait_until(testing::deadline()), std::future_status::ready);
    const AnswerSeen seen = answer.get();
    // Run inline, the task would have read the file and said "active" before the answer.
    EXPECT_EQ(seen.messages, 0u);
    ASSERT_TRUE(base::Uuid::parse(seen.id).ok()) << seen.id;
    // Listed as loading until its task has read the file.
    EXPECT_EQ(seen.status, "loading");
    // Now that the worker is free, the task reads the one line and moves the status from loading
    // to active.
    EXPECT_TRUE(eventually([&] { return f.count(seen.id) == 1 && f.meta(seen.id)->status == "active"; }));
}

TEST(SourceService, OpenFileIndexesAndStopCommandKeepsTheSource) {
    ServiceFixture f;
    const auto path = f.home.path() / "app.log";
    std::ofstream(path) << "{\"level\":\"info\",\"msg\":\"a\"}\n{\"level\":\"warn\",\"msg\":\"b\"}\n";
    auto opened = f.service.open_file(path.string(), f.channel);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    // Both lines must be indexed before the stop, or the count of 2 checked after it would depend
    // on timing.
    ASSERT_TRUE(eventually([&] { return f.count(opened.value()) == 2; }));

    ASSERT_TRUE(SourceService::stop_command(opened.value(), f.state).ok());
    EXPECT_TRUE(f.has_handle(opened.value()));
    EXPECT_EQ(f.count(opened.value()), 2u);
    EXPECT_TRUE(f.meta(opened.value()).has_value());

    auto after = SourceService::stop(opened.value(), f.state);
    ASSERT_TRUE(after.ok());
    // stop answers how many entries the index still holds; the two of this file were the only
    // ones.
    EXPECT_EQ(after.value(), 0u);
    EXPECT_FALSE(f.has_handle(opened.value()));
    EXPECT_FALSE(f.meta(opened.value()).has_value());
}

TEST(SourceService, StopCommandRejectsATextThatIsNotAnId) {
    ServiceFixture f;
    auto stopped = SourceService::stop_command("hello", f.state);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().message, base::Uuid::parse("hello").error().message);
    // An id no source has is accepted; only a text that cannot be parsed is an error.
    EXPECT_TRUE(SourceService::stop_command(base::Uuid::random_v4().to_string(), f.state).ok());
}

TEST(SourceService, CreatePipeChecksTheNameBeforeRegistering) {
    ServiceFixture f;
    // The space is what breaks the name rule.
    auto bad = f.service.create_pipe("a b", f.channel);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message, "name may only contain letters, numbers, hyphens, and underscores");
    EXPECT_TRUE(f.state.global_index->lock()->catalog().metas.empty());
}

TEST(SourceService, CreatePipeBindsTheSocketAndServesWriters) {
    ServiceFixture f;
    auto created = f.service.create_pipe("web", f.channel);
    ASSERT_TRUE(created.ok()) << created.error().message;
    // The name becomes the file name of the socket in the pipes directory, which is why its
    // characters are restricted.
    EXPECT_EQ(created.value().socket_path, (f.paths.pipes_dir() / "web.sock").string());
    EXPECT_EQ(f.meta(created.value().source_id)->status, "waiting");

    const int fd = connect_writer(created.value().socket_path);
    ASSERT_GE(fd, 0);
    // Six bytes with one line end make exactly one entry.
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
    // The second attempt gets its own channel, so whatever it might send cannot be mistaken for a
    // message of the live pipe.
    auto again = f.service.create_pipe("web", std::make_shared<::trawlex::runtime::RecordingChannel>());
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message, "Address already in use (os error 98)");
    // One record is left, the live pipe's: the refused attempt added none.
    EXPECT_EQ(f.state.global_index->lock()->catalog().metas.size(), 1u);

    const int fd = connect_writer(live.value().socket_path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "hello\n", 6), 6);
    ::close(fd);
    // Reduces the channel's traffic to its status messages, in order. Every status other than
    // active is written down as waiting.
    auto statuses = [&] {
        std::vector<std::string> out;
        for (const auto& m : f.channel->messages()) {
            if (m.find("\"sourceStatus\"") == std::string::npos) continue;
            out.push_back(m.find("\"status\":\"active\"") != std::string::npos ? "active" : "waiting");
        }
        return out;
    };
    // The entry may be counted before the pipe has noticed that its writer left, so the wait also
    // covers the final waiting; comparing earlier could find only active.
    ASSERT_TRUE(eventually([&] {
        const auto seen = statuses();
        return f.count(live.value().source_id) == 1 && !seen.empty() && seen.back() == "waiting";
    }));
    // One pair for one writer. Had the second attempt tested the socket by connecting to it,
    // another pair would come first.
    EXPECT_EQ(statuses(), (std::vector<std::string>{"active", "waiting"}));
}

TEST(SourceService, CreatePipeFailureOfThePipesDirectoryRegistersNothing) {
    ServiceFixture f;
    std::filesystem::create_directories(f.paths.home);
    // A plain file takes the directory's name, so nothing can be created beneath it. Unlike a
    // missing permission, this stops root as well.
    std::ofstream(f.paths.trawlex_dir()) << "not a directory";
    auto created = f.service.create_pipe("web", f.channel);
    ASSERT_FALSE(created.ok());
    EXPECT_TRUE(f.nothing_registered());
}

TEST(SourceService, CommandRestartContinuesTheSessionAndRenames) {
    ServiceFixture f;
    const auto id = f.service.start_command(std::nullopt, "printf 'first\\n'", std::nullopt, f.channel);
    // Without a name, the command text itself becomes the name.
    EXPECT_EQ(f.meta(id)->name, "printf 'first\\n'");
    // The first run's line has to be in before the restart, or the order in the session file would
    // not be settled.
    ASSERT_TRUE(eventually([&] { return f.count(id) == 1; }));

    auto second = std::make_shared<::trawlex::runtime::RecordingChannel>();
    ASSERT_TRUE(f.service.restart_command(id, std::string("renamed"), "printf 'second\\n'", std::nullopt, second).ok());
    // The restart keeps the id, so the entries of both runs add up: 1 and 1 make 2.
    ASSERT_TRUE(eventually([&] { return f.count(id) == 2; }));
    EXPECT_EQ(read_file(f.session_file(id)), "first\nsecond\n");
    EXPECT_EQ(f.meta(id)->name, "renamed");
    // The new run's own end, whatever the old run said last.
    EXPECT_TRUE(eventually([&] { return f.meta(id)->status == "done"; }));
}

// Stopped and restarted, a command keeps its session file, which its rows are read back from;
// removed, the source takes it along.
TEST(SourceService, RemovingACommandDeletesTheSessionFileThatStopAndRestartKeep) {
    ServiceFixture f;
    // exec replaces the shell with sleep, so the command prints its line and then stays alive as
    // that one process until it is stopped.
    const auto id = f.service.start_command(std::nullopt, "printf 'first\\n'; exec sleep 30", std::nullopt, f.channel);
    ASSERT_TRUE(eventually([&] { return f.count(id) == 1; }));
    ASSERT_TRUE(SourceService::stop_command(id, f.state).ok());
    // stop_command answers without the run having ended, so the test waits for the stopped message
    // before it reads the session file.
    ASSERT_TRUE(eventually([&] {
        const auto sent = f.channel->messages();
        return std::any_of(sent.begin(), sent.end(),
                           [](const std::string& m) { return m.find("\"stopped\"") != std::string::npos; });
    }));
    EXPECT_EQ(read_file(f.session_file(id)), "first\n");

    auto second = std::make_shared<::trawlex::runtime::RecordingChannel>();
    ASSERT_TRUE(
        f.service.restart_command(id, std::nullopt, "printf 'second\\n'; exec sleep 30", std::nullopt, second).ok());
    ASSERT_TRUE(eventually([&] { return f.count(id) == 2; }));
    EXPECT_EQ(read_file(f.session_file(id)), "first\nsecond\n");

    ASSERT_TRUE(SourceService::stop(id, f.state).ok());
    // Checked without polling: the file has to be gone by the time stop answers.
    EXPECT_FALSE(std::filesystem::exists(f.session_file(id)));
}

TEST(SourceService, RemovingAPipeDeletesItsSessionFile) {
    ServiceFixture f;
    auto created = f.service.create_pipe("web", f.channel);
    ASSERT_TRUE(created.ok()) << created.error().message;
    const auto& id = created.value().source_id;
    const int fd = connect_writer(created.value().socket_path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "hello\n", 6), 6);
    ASSERT_TRUE(eventually([&] { return f.count(id) == 1; }));
    // The session file holds the bytes just as the writer sent them, line end included.
    EXPECT_EQ(read_file(f.session_file(id)), "hello\n");

    // Removed while its writer is still connected.
    ASSERT_TRUE(SourceService::stop(id, f.state).ok());
    EXPECT_FALSE(std::filesystem::exists(f.session_file(id)));
    ::close(fd);
}

// A file source's path is the user's own file, even one in the session directory with a session
// file's name (an earlier run's, opened to look at it): removing the source leaves it be.
TEST(SourceService, RemovingAFileSourceKeepsItsFile) {
    ServiceFixture f;
    std::filesystem::create_directories(f.paths.session_dir());
    // The random id belongs to no source here; it only gives the file the name a session file
    // would have.
    const auto path = f.session_file(base::Uuid::random_v4().to_string());
    std::ofstream(path) << "one\ntwo\n";
    auto opened = f.service.open_file(path.string(), f.channel);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    // Once both lines are counted the source has really read the file, so the removal below acts
    // on a working source.
    ASSERT_TRUE(eventually([&] { return f.count(opened.value()) == 2; }));
    ASSERT_TRUE(SourceService::stop(opened.value(), f.state).ok());
    EXPECT_EQ(read_file(path), "one\ntwo\n");
}

TEST(SourceService, RestartAfterRemovalStartsNothing) {
    ServiceFixture f;
    const auto id = f.service.start_command(std::string("job"), "printf 'one\\n'", std::nullopt, f.channel);
    ASSERT_TRUE(eventually([&] { return f.count(id) == 1; }));
    ASSERT_TRUE(SourceService::stop(id, f.state).ok());
    EXPECT_FALSE(f.meta(id).has_value());

    auto late = std::make_shared<::trawlex::runtime::RecordingChannel>();
    // The late restart is no error for the caller. It answers ok and leaves no meta, handle or
    // entry behind.
    ASSERT_TRUE(f.service.restart_command(id, std::nullopt, "printf 'two\\n'", std::nullopt, late).ok());
    EXPECT_FALSE(f.meta(id).has_value());
    EXPECT_FALSE(f.has_handle(id));
    EXPECT_EQ(f.count(id), 0u);
}

TEST(SourceService, ARestartRacingARemovalNeverLeavesTheSourceListedOrRunning) {
    ServiceFixture f;
    // Which thread wins differs from round to round, so the race is repeated to meet both orders.
    for (int round = 0; round < 50; ++round) {
        // A command that outlives the round, so a run started for a removed source would still be stored.
        const auto id = f.service.start_command(std::string("job"), "sleep 30", std::nullopt, f.channel);
        // Each thread counts the latch down by one and waits for zero, so neither starts its call
        // before the other is ready.
        std::latch go(2);
        std::thread restarter([&] {
            go.arrive_and_wait();
            auto channel = std::make_shared<::trawlex::runtime::RecordingChannel>();
            // EXPECT is used inside the threads, as an ASSERT would only return from the lambda
            // and not end the test.
            EXPECT_TRUE(f.service.restart_command(id, std::nullopt, "sleep 30", std::nullopt, channel).ok());
        });
        std::thread remover([&] {
            go.arrive_and_wait();
            EXPECT_TRUE(SourceService::stop(id, f.state).ok());
        });
        restarter.join();
        remover.join();
        // Both orders have to end the same way. A restart that comes first is removed along with
        // its new run, and one that comes second is refused. Checking after both joins makes this
        // the final state.
        ASSERT_FALSE(f.meta(id).has_value()) << "round " << round;
        ASSERT_FALSE(f.has_handle(id)) << "round " << round;
    }
}

TEST(SourceService, RestartOfAnIdThatWasNeverASourceRunsUnlisted) {
    ServiceFixture f;
    const auto id = base::Uuid::random_v4().to_string();
    // Differs from the restart after a removal: a removed id is remembered and refused, while an
    // id never seen is run. It gets a handle but no catalog record, so the source is not listed.
    ASSERT_TRUE(f.service.restart_command(id, std::nullopt, "printf 'x\\n'", std::nullopt, f.channel).ok());
    EXPECT_TRUE(f.has_handle(id));
    EXPECT_FALSE(f.meta(id).has_value());
}

TEST(SourceService, DockerAndStdinAreRegisteredWithTheirNames) {
    ServiceFixture f;
    // The second argument becomes the listed name. Names, types and handles are read right after
    // the calls, without waiting for either task.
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
