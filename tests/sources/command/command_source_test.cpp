/*
 * Runs whole command sources on a real runtime and checks what they leave behind: lines in the
 * session file, entries in the shared index and status messages on a recording channel. A fixture
 * supplies these shared parts and starts a source either through its public handle or as a bare
 * task with a future. Many tests have the shell print its pid first, since that is also the group
 * id needed to watch and kill what it started. Work goes on in other threads, so conditions are
 * polled up to a deadline rather than checked once.
 */
#include "sources/command/command_source.hpp"

#include "base/os_error.hpp"
#include "command_test_support.hpp"
#include "runtime/recording_channel.hpp"
#include "sources/command/command_process.hpp"
#include "runtime/runtime.hpp"
#include "sources/streamed_test_support.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

namespace trawlex::sources::command {
namespace {

using ::trawlex::runtime::RecordingChannel;
using sources::testing::eventually;

// A file that cannot be opened gives an empty string, so tests can poll for the first output
// before the session file exists.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// A final newline adds no empty line: "a\nb\n" and "a\nb" both give two lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The `message` of the channel's last status, or "null".
std::string last_status_message(const RecordingChannel& channel) {
    // The capture keeps the quotes of a JSON string, so "null" as text and a bare null stay
    // distinct and expected values are written with their quotes. Later matches overwrite earlier
    // ones; "none" means that no status was sent.
    static const std::regex status(R"re("type":"sourceStatus".*"message":("[^"]*"|null))re");
    std::string out = "none";
    for (const auto& message : channel.messages()) {
        std::smatch match;
        if (std::regex_search(message, match, status)) out = match[1];
    }
    return out;
}

std::vector<std::string> statuses(const RecordingChannel& channel) {
    // Collects the states in the order they were sent, leaving other kinds of message out, so a
    // test can compare the whole sequence and notice a repeated or extra status.
    static const std::regex status(R"re("type":"sourceStatus".*"status":"([a-z]+)")re");
    std::vector<std::string> out;
    for (const auto& message : channel.messages()) {
        std::smatch match;
        if (std::regex_search(message, match, status)) out.push_back(match[1]);
    }
    return out;
}

bool has_status(const RecordingChannel& channel, const std::string& wanted) {
    const auto seen = statuses(channel);
    return std::find(seen.begin(), seen.end(), wanted) != seen.end();
}

using Statuses = std::vector<std::string>;

// Members in destruction order: a group a failed test left running is killed before the
// runtime joins its pool.
struct Fixture {
    trawlex::testing::TempDir home;
    Paths paths = Paths::under_home(home.path());
    // One id for all sources a fixture starts, so a second start continues the same session file
    // and catalog entry.
    base::Uuid id = base::Uuid::random_v4();
    storage::SharedIndexPtr index = std::make_shared<storage::SharedIndex>();
    std::shared_ptr<ingest::SeqCounter> seq = std::make_shared<ingest::SeqCounter>(0);
    std::shared_ptr<session::SessionFiles> sessions = std::make_shared<session::SessionFiles>();
    ::trawlex::runtime::Runtime rt{2};
    // Set by a test once it knows the group's id, as a safety net for commands that would outlive
    // a failed assertion.
    std::optional<pid_t> group;

    ~Fixture() {
        // A negative pid addresses the whole group. This must come before the join, because a
        // command still running can keep the runtime's threads busy.
        if (group) ::kill(-*group, SIGKILL);
        rt.stop_and_join();
    }

    // Starts the source as the app does: it runs by itself and is stopped through the returned
    // handle. Errors show up only in the log and on the channel.
    CommandHandle spawn(std::string command, const std::shared_ptr<RecordingChannel>& channel,
                        std::optional<std::string> dir = std::nullopt) {
        return spawn_command_source(rt.io().get_executor(), rt.pool(), paths, std::move(command), std::move(dir),
                                    StreamedTask{id, channel, index, seq, sessions});
    }

    // Starts the bare task instead, so the test gets its result through the future and supplies
    // the stop signal itself.
    std::future<base::Result<void>> run(std::string command, const std::shared_ptr<RecordingChannel>& channel,
                                        StopReceiver stop) {
        StreamedTask task{id, channel, index, seq, sessions};
        return sources::testing::start(
            rt, run_command_source(paths, task, CommandLine{std::move(command), std::nullopt}, std::move(stop),
                                   rt.pool()));
    }

    std::filesystem::path session_file() const { return paths.session_dir() / (id.to_string() + ".log"); }
    // The index is locked only for this one call, so polling does not hold up the source that is
    // writing to it.
    std::uint64_t total() { return index->lock()->total_count(); }
};

struct EndCase {
    const char* name;
    const char* command;
    // The expected count of entries also comes from this list, so each stored line must be indexed
    // exactly once.
    std::vector<std::string> stored;  // sorted: the two pipes' lines interleave as they come
    const char* end = R"("exited with code 0")";  // the message beside "done", as JSON
};

class CommandRunsToItsEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(CommandRunsToItsEnd, ActiveThenEntriesThenDone) {
    const auto& c = GetParam();
    Fixture f;
    auto channel = std::make_shared<RecordingChannel>();
    auto [stop_sender, stop] = make_stop_signal();
    auto done = f.run(c.command, channel, std::move(stop));
    // Waiting with a deadline before get() turns a source that hangs into a failed assertion
    // instead of a test that blocks.
    ASSERT_EQ(done.wait_until(sources::testing::deadline()), std::future_status::ready);
    EXPECT_TRUE(done.get().ok());

    EXPECT_EQ(statuses(*channel), (Statuses{"active", "done"}));
    EXPECT_EQ(last_status_message(*channel), c.end);
    auto stored = lines_of(read_file(f.session_file()));
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, c.stored);
    // The last flush precedes "done", so every entry is indexed by then.
    EXPECT_EQ(f.total(), c.stored.size());
    // The catalog must point at the very file the lines were written to.
    EXPECT_EQ(f.index->lock()->catalog().paths.at(f.id), f.session_file().string());
}

// A failing exit code or a signal still ends in "done"; only the message tells them apart. The
// byte \377 is 0xFF, which UTF-8 never uses, so it is stored as the three bytes of U+FFFD. In the
// last case the \r goes with the line ending, and "b" counts though no newline follows.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandRunsToItsEnd,
    ::testing::Values(EndCase{"OneLine", "printf 'hello\\n'", {"hello"}},
                      EndCase{"BothPipes", "echo out; echo err >&2", {"err", "out"}},
                      EndCase{"FailingWithoutOutput", "exit 3", {}, R"("exited with code 3")"},
                      EndCase{"KilledBySignal", "kill -TERM $$", {}, R"("killed by signal 15")"},
                      // Stored decoded, never dropped.
                      EndCase{"InvalidUtf8", "printf 'bad \\377 byte\\n'", {"bad \xEF\xBF\xBD byte"}},
                      EndCase{"LastLineWithoutNewline", "printf 'a\\r\\nb'", {"a", "b"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct PipelineCase {
    const char* name;
    const char* command;
    std::vector<std::string> stored;  // sorted
};

class PipelineEndsAsInATerminal : public ::testing::TestWithParam<PipelineCase> {};

// The writer into a reader that has gone must die of SIGPIPE, not go on failing (or complain).
TEST_P(PipelineEndsAsInATerminal, ThenDone) {
    const auto& c = GetParam();
    // Must be in place before the command starts. With SIGPIPE at its default in the test process,
    // the pipelines would end properly even if the source failed to reset it.
    testing::IgnoredSigpipe as_the_app;
    Fixture f;
    auto channel = std::make_shared<RecordingChannel>();
    auto [stop_sender, stop] = make_stop_signal();
    auto done = f.run(c.command, channel, std::move(stop));
    const bool ended = done.wait_until(sources::testing::deadline()) == std::future_status::ready;
    // A writer that never ends is killed, so that the test can go on to report it.
    if (!ended) stop_sender.send();
    EXPECT_TRUE(done.get().ok());
    // Checked only after get(), so that the killed writer's task is over before the failure is
    // reported.
    EXPECT_TRUE(ended);

    EXPECT_EQ(statuses(*channel), (Statuses{"active", "done"}));
    auto stored = lines_of(read_file(f.session_file()));
    // Standard error is stored too, so a writer complaining of a broken pipe would show up as an
    // extra line here.
    ASSERT_EQ(stored.size(), c.stored.size());
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(f.total(), c.stored.size());
}

// "yes" prints "y\n" over and over, so the first four bytes make two lines.
INSTANTIATE_TEST_SUITE_P(Pipelines, PipelineEndsAsInATerminal,
                         ::testing::Values(PipelineCase{"EndlessWriter", "while :; do echo x; done | head -1", {"x"}},
                                           PipelineCase{"Yes", "yes | head -c 4", {"y", "y"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// True only once both standard streams point at /dev/null. A link that cannot be read gives an
// empty path, so a process that is gone does not count as having closed its output.
bool output_is_closed(pid_t pid) {
    std::error_code ec;
    const auto fd = "/proc/" + std::to_string(pid) + "/fd/";
    return std::filesystem::read_symlink(fd + "1", ec) == "/dev/null" &&
           std::filesystem::read_symlink(fd + "2", ec) == "/dev/null";
}

// Gone for good: a zombie would still be listed.
bool reaped(pid_t pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }

TEST(CommandSource, StopKillsACommandThatClosedItsOutputAndRunsOn) {
    Fixture f;
    auto channel = std::make_shared<RecordingChannel>();
    // The exec without a command redirects the shell itself, and the sleep inherits that. Both
    // pipes then reach their end while the shell waits for the sleep.
    auto handle = f.spawn("echo $$; exec >/dev/null 2>&1; sleep 7011", channel);
    ASSERT_TRUE(eventually([&] { return !read_file(f.session_file()).empty(); }));
    // The first line is the shell's pid; stoi stops at the newline.
    const pid_t group = std::stoi(read_file(f.session_file()));
    f.group = group;
    // Stopping earlier would test the ordinary case, with the pipes still open. The indexed line
    // and the moved descriptors show that the command has let go of its output.
    ASSERT_TRUE(eventually([&] { return f.total() == 1 && output_is_closed(group); }));

    handle.stop();
    ASSERT_TRUE(eventually([&] { return has_status(*channel, "stopped"); }));
    EXPECT_EQ(statuses(*channel), (Statuses{"active", "stopped"}));
    EXPECT_TRUE(eventually([&] { return testing::live_group_members(group) == 0; }));
    // No live members is not enough: the shell's zombie must be collected as well, even though the
    // source was stopped.
    EXPECT_TRUE(eventually([&] { return reaped(group); }));
}

// The shell has exited but is not reaped before the stop: it keeps the group's id from being
// reused, so the kill still reaches the child that holds the output.
TEST(CommandSource, StopAfterTheShellExitedReachesWhatItLeftRunning) {
    Fixture f;
    auto channel = std::make_shared<RecordingChannel>();
    // The background sleep inherits both pipes, so they stay open after the shell has exited and
    // the source is still reading.
    auto handle = f.spawn("echo $$; sleep 7012 &", channel);
    ASSERT_TRUE(eventually([&] { return !read_file(f.session_file()).empty(); }));
    const pid_t group = std::stoi(read_file(f.session_file()));
    f.group = group;
    ASSERT_TRUE(eventually([&] { return CommandProcess::has_exited(group); }));
    // The exited shell is a zombie and is not counted, so the one member left is the sleep.
    ASSERT_EQ(testing::live_group_members(group), 1);

    handle.stop();
    ASSERT_TRUE(eventually([&] { return has_status(*channel, "stopped"); }));
    EXPECT_EQ(statuses(*channel), (Statuses{"active", "stopped"}));
    EXPECT_TRUE(eventually([&] { return testing::live_group_members(group) == 0; }));
    EXPECT_TRUE(eventually([&] { return reaped(group); }));
}

TEST(CommandSource, DoneWaitsForABackgroundProcessHoldingTheOutput) {
    Fixture f;
    auto channel = std::make_shared<RecordingChannel>();
    auto [stop_sender, stop] = make_stop_signal();
    // The shell exits at once; its background child keeps standard output open a while longer.
    auto done = f.run("(sleep 0.3; echo late) & echo early", channel, std::move(stop));
    ASSERT_EQ(done.wait_until(sources::testing::deadline()), std::future_status::ready);
    EXPECT_TRUE(done.get().ok());
    // Had the source ended with the shell, "late" would be missing, as it is written about 0.3
    // seconds afterwards.
    EXPECT_EQ(read_file(f.session_file()), "early\nlate\n");
    EXPECT_EQ(statuses(*channel), (Statuses{"active", "done"}));
}

TEST(CommandSource, DoneWaitsForTheShellToExitAfterItsOutputCloses) {
    Fixture f;
    auto channel = std::make_shared<RecordingChannel>();
    const auto marker = f.home / "exited";
    auto [stop_sender, stop] = make_stop_signal();
    // Closes both pipes at once but creates the marker only 0.3 seconds later, so a "done" sent at
    // the end of output would come before the file exists.
    auto done = f.run("exec >&- 2>&-; sleep 0.3; touch '" + marker.string() + "'", channel, std::move(stop));
    ASSERT_EQ(done.wait_until(sources::testing::deadline()), std::future_status::ready);
    EXPECT_TRUE(done.get().ok());
    EXPECT_TRUE(std::filesystem::exists(marker));
    EXPECT_EQ(statuses(*channel), (Statuses{"active", "done"}));
}

// A command that lets go of its output but runs on: the task waits for its exit, and shutting
// the runtime down must not wait with it.
TEST(CommandSource, ShutdownDoesNotWaitForACommandThatClosedItsOutput) {
    Fixture f;
    auto channel = std::make_shared<RecordingChannel>();
    // The second exec replaces the shell with sleep under the same pid, so the printed number
    // still names the group.
    auto handle = f.spawn("echo $$; exec >&- 2>&-; exec sleep 100", channel);
    ASSERT_TRUE(eventually([&] { return !read_file(f.session_file()).empty(); }));
    f.group = std::stoi(read_file(f.session_file()));
    ASSERT_TRUE(eventually([&] { return f.total() == 1; }));

    // Joined from another thread, so a shutdown that hangs misses the deadline below instead of
    // blocking the test.
    auto joined = std::async(std::launch::async, [&] { f.rt.stop_and_join(); });
    EXPECT_EQ(joined.wait_until(sources::testing::deadline()), std::future_status::ready);
    EXPECT_FALSE(has_status(*channel, "done"));
    // Killed by the fixture: a source never kills on its own except on stop.
    ::kill(-*f.group, SIGKILL);
    // By now the command is dead, so even a join that was waiting for it can return before the
    // fixture is torn down.
    joined.wait();
}

TEST(CommandSource, StopKillsTheWholeProcessGroup) {
    Fixture f;
    auto channel = std::make_shared<RecordingChannel>();
    // $$ is the shell's pid, which is also its group's id.
    auto handle = f.spawn("echo $$; sleep 100 & sleep 100", channel);
    ASSERT_TRUE(eventually([&] { return !read_file(f.session_file()).empty(); }));
    const pid_t group = std::stoi(read_file(f.session_file()));
    f.group = group;
    // Stopping before the sleeps exist would not show that the kill reaches beyond the shell.
    ASSERT_TRUE(eventually([&] { return testing::live_group_members(group) >= 2; }));
    EXPECT_EQ(statuses(*channel), (Statuses{"active"}));

    handle.stop();
    ASSERT_TRUE(eventually([&] { return has_status(*channel, "stopped"); }));
    EXPECT_EQ(statuses(*channel), (Statuses{"active", "stopped"}));
    EXPECT_TRUE(eventually([&] { return testing::live_group_members(group) == 0; }));
}

TEST(CommandSource, LinesAreIndexedWhileTheCommandKeepsRunning) {
    Fixture f;
    auto channel = std::make_shared<RecordingChannel>();
    const auto pid_file = f.home / "group";
    // The group's id goes to a file of its own, so the session file holds just the 150 generated
    // lines.
    auto handle = f.spawn("echo $$ > '" + pid_file.string() + R"('; )" +
                              R"(for i in $(seq 150); do echo "{\"level\":\"info\",\"message\":\"m$i\"}"; done; )" +
                              "sleep 100",
                          channel);
    ASSERT_TRUE(eventually([&] { return !read_file(pid_file).empty(); }));
    f.group = std::stoi(read_file(pid_file));
    // The sleep keeps the output open, so reaching 150 shows that entries are indexed without
    // waiting for the end of output.
    ASSERT_TRUE(eventually([&] { return f.total() >= 150; }));
    EXPECT_FALSE(has_status(*channel, "done"));

    handle.stop();
    ASSERT_TRUE(eventually([&] { return has_status(*channel, "stopped"); }));
    // The stop must neither drop lines already read nor add any.
    EXPECT_EQ(lines_of(read_file(f.session_file())).size(), 150u);
}

TEST(CommandSource, MissingWorkingDirectoryIsLoggedAndEndsTheSourceSayingWhy) {
    trawlex::testing::LogCapture log({"sources"});
    Fixture f;
    auto channel = std::make_shared<RecordingChannel>();
    auto handle = f.spawn("echo never", channel, (f.home / "missing").string());
    EXPECT_EQ(handle.id(), f.id);
    EXPECT_EQ(handle.source_type(), "command");
    const std::string reason = "cannot start in " + (f.home / "missing").string() + ": " + base::os_error_text(ENOENT);
    // The prefix belongs to the log line only; the status message carries the bare reason, as
    // checked below.
    const std::string expected = "Command source error: " + reason;
    ASSERT_TRUE(eventually([&] {
        const auto texts = log.texts();
        return std::find(texts.begin(), texts.end(), expected) != texts.end();
    }));
    ASSERT_TRUE(eventually([&] { return !channel->messages().empty(); }));
    // There is no "active" first, because no command ever ran.
    EXPECT_EQ(statuses(*channel), (Statuses{"done"}));
    EXPECT_EQ(last_status_message(*channel), "\"" + reason + "\"");
    EXPECT_EQ(f.total(), 0u);
}

TEST(CommandSource, RestartUnderTheSameIdAppendsToItsSessionFile) {
    Fixture f;
    auto first_channel = std::make_shared<RecordingChannel>();
    auto first = f.spawn("echo first", first_channel);
    // The first run must be over before the second starts, or the order of the lines in the shared
    // file would be open.
    ASSERT_TRUE(eventually([&] { return has_status(*first_channel, "done"); }));
    // A copy, taken under the lock, so the comparison below is against the value from the first
    // run.
    const auto first_path = f.index->lock()->catalog().paths.at(f.id);

    auto second_channel = std::make_shared<RecordingChannel>();
    auto second = f.spawn("echo second", second_channel);
    ASSERT_TRUE(eventually([&] { return has_status(*second_channel, "done"); }));

    EXPECT_EQ(read_file(f.session_file()), "first\nsecond\n");
    EXPECT_EQ(f.index->lock()->catalog().paths.at(f.id), first_path);
    // Both runs count: the second adds to the index and does not replace the first run's entry.
    EXPECT_EQ(f.total(), 2u);
    EXPECT_EQ(statuses(*first_channel), (Statuses{"active", "done"}));
    EXPECT_EQ(statuses(*second_channel), (Statuses{"active", "done"}));
}

}  // namespace
}  // namespace trawlex::sources::command
