// What `trawlex sources` lists once the page's opening commands failed or their sources moved
// on: a failed opening leaves nothing, and each source has the status it last sent.

#include "bridge_fixture.hpp"
#include "commands/source_stream_commands.hpp"
#include "runtime/runtime.hpp"
#include "sources/source_service.hpp"

#include <asio/post.hpp>

#include <sys/stat.h>

#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trawlex::ipc_test {
namespace {

using base::Json;
using commands::testing::recording_channel;
using ::trawlex::testing::eventually;

// Status by id, from the client's `sources` line.
std::map<std::string, std::string> statuses_listed(const ClientRun& run) {
    // Keyed by id, so a comparison does not depend on the order in which the client lists the
    // sources.
    std::map<std::string, std::string> out;
    // EXPECT and not ASSERT, because ASSERT can only leave a function that returns void. After a
    // failed client run the helper goes on, and with no output or no "sources" key it returns an
    // empty map, on which the caller's own check fails too.
    EXPECT_EQ(run.code, 0) << run.err;
    const auto lines = run.json();
    if (lines.empty()) return out;
    const Json* sources = lines[0].find("sources");
    if (sources == nullptr) return out;
    for (const auto& s : sources->as_array()) out[s.find("id")->as_string()] = s.find("status")->as_string();
    return out;
}

// The channel's message with this status, if it was sent one; the catalog has it by then.
std::optional<std::string> sent_status(const ::trawlex::runtime::RecordingChannel& channel,
                                       const std::string& status) {
    // The search is on the message's text, so it needs key and value written without a space
    // between them. The closing quote belongs to the pattern: "done" is looked for as
    // "status":"done", which a longer status with the same beginning does not match. The first
    // matching message wins.
    for (const auto& m : channel.messages()) {
        if (m.find(R"("type":"sourceStatus")") != std::string::npos &&
            m.find(R"("status":")" + status + "\"") != std::string::npos)
            return m;
    }
    return std::nullopt;
}

// Made for polling inside eventually, where only the fact of sending counts and not the text.
bool was_sent(const ::trawlex::runtime::RecordingChannel& channel, const std::string& status) {
    return sent_status(channel, status).has_value();
}

// Each source's line from the client's `sources` answer, by id.
std::map<std::string, Json> sources_listed(const ClientRun& run) {
    std::map<std::string, Json> out;
    EXPECT_EQ(run.code, 0) << run.err;
    const auto lines = run.json();
    if (lines.empty()) return out;
    const Json* sources = lines[0].find("sources");
    if (sources == nullptr) return out;
    // Keeps a copy of the whole row, because the parsed lines die with this function and the
    // callers also ask for keys that may be absent.
    for (const auto& s : sources->as_array()) out[s.find("id")->as_string()] = s;
    return out;
}

// Five opens that have to fail run beside one live pipe; the listing at the end must hold that
// pipe and nothing else.
TEST_F(BridgeTest, FailedOpensLeaveNothingListed) {
    // This pipe has two uses: it occupies the name "api" for the last case, and it shows that the
    // final listing works at all, since an empty one would prove little.
    auto live = app.run(commands::sources::create_pipe_source("api", recording_channel(), app.ctx));
    ASSERT_TRUE(live.ok()) << live.error().message;
    const auto missing = home() / "does_not_exist.log";
    const auto directory = home() / "logs";
    const auto fifo = home() / "fifo.log";
    std::filesystem::create_directory(directory);
    // A plain open of a fifo for reading blocks until a writer comes, and none comes here. The
    // case therefore also shows that the command answers instead of waiting.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // The returned closure runs later, in the loop, so it holds its own copy of the path: for
    // "/dev/zero" the parameter refers to a temporary that is gone once open_file returns.
    auto open_file = [&](const std::filesystem::path& path) {
        return [&, path] { return app.run(commands::sources::open_file_source(path, recording_channel(), app.ctx)); };
    };
    // A created pipe answers with a struct and an opened file with a plain id, so this closure
    // passes on the error or takes out source_id, and both kinds fit the one type of Case::open.
    auto open_pipe = [&](const std::string& name) {
        return [&, name]() -> base::Result<std::string> {
            auto created = app.run(commands::sources::create_pipe_source(name, recording_channel(), app.ctx));
            if (!created) return created.take_error();
            return created->source_id;
        };
    };
    struct Case {
        const char* what;
        std::function<base::Result<std::string>()> open;
        std::string error;
    };
    // The messages are compared whole, with Linux error numbers: 21 is EISDIR and 98 is
    // EADDRINUSE.
    const Case cases[] = {
        {"missing file", open_file(missing), "File not found: " + missing.string()},
        {"directory", open_file(directory), directory.string() + ": Is a directory (os error 21)"},
        {"fifo", open_file(fifo), fifo.string() + " is not a regular file"},
        {"device", open_file("/dev/zero"), "/dev/zero is not a regular file"},
        {"pipe name in use", open_pipe("api"), "Address already in use (os error 98)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto answer = c.open();
        // Stops at the first open that succeeds, as there is no error to read then, and prints the
        // id it got.
        ASSERT_FALSE(answer.ok()) << answer.value();
        EXPECT_EQ(answer.error().message, c.error);
    }

    // The question goes through the real client and the socket. The whole map is compared, so an
    // entry left by any failed open would show as an extra id; the pipe is "waiting" because
    // nothing has connected to it.
    const auto listed = statuses_listed(client({"sources"}));
    EXPECT_EQ(listed, (std::map<std::string, std::string>{{live->source_id, "waiting"}}));
}

// Brings four sources into four different statuses and compares them in a single listing, then
// lets the held one move on and asks again.
TEST_F(BridgeTest, SourcesAreListedWithTheStatusTheyLastSent) {
    // A file whose task cannot start yet: the one worker of its runtime is held.
    std::promise<void> release;
    ::trawlex::runtime::Runtime held(1);
    // Released at the latest when the test ends, so that the runtime can join its worker.
    struct Release {
        std::promise<void>& promise;
        bool done = false;
        // The test calls this by hand and the destructor calls it again. The exchange lets only
        // the first call through, since a second set_value on the same promise throws
        // std::future_error.
        void now() {
            if (!std::exchange(done, true)) promise.set_value();
        }
        // Declared after the runtime, so destroyed before it: even when an ASSERT leaves the test
        // early, the blocked worker is let go before the runtime is taken down.
        ~Release() { now(); }
    } worker{release};
    // Has to be posted before the file is opened, so that the only worker is already taken when
    // the file's task is queued. The handler owns a shared future, which keeps it copyable.
    asio::post(held.io(), [done = release.get_future().share()] { done.wait(); });
    // Shares app.state with the fixture, so the fixture's socket server lists what this service
    // opens. Only the executor and the pool are those of the held runtime.
    const sources::service::SourceService held_service(
        sources::service::SourceServiceContext{app.state, held.io().get_executor(), &held.pool(), app.paths});
    // Called directly and not through app.run: it returns the id while the worker is still
    // blocked, which leaves the source at "loading".
    const auto loading = held_service.open_file(write_lines("loading.log", {"a", "b"}, false).string(),
                                                recording_channel());
    ASSERT_TRUE(loading.ok()) << loading.error().message;

    auto read_channel = recording_channel();
    auto read = app.run(commands::sources::open_file_source(write_lines("read.log", {"a", "b"}, false).string(),
                                                            read_channel, app.ctx));
    ASSERT_TRUE(read.ok()) << read.error().message;

    auto stopped_channel = recording_channel();
    const auto stopped = app.run(
        commands::sources::start_command_source("sleeper", "sleep 30", std::nullopt, stopped_channel, app.ctx));
    // The stop comes only after "active" was sent, so it meets a command that is running; "sleep
    // 30" gives it no chance to end by itself first.
    ASSERT_TRUE(eventually([&] { return was_sent(*stopped_channel, "active"); }));
    ASSERT_TRUE(commands::sources::stop_command_source(stopped, app.ctx).ok());

    auto exited_channel = recording_channel();
    const auto exited =
        app.run(commands::sources::start_command_source("three", "exit 3", std::nullopt, exited_channel, app.ctx));

    // The three sources that can move must have sent their last status before the client asks, or
    // the listing could catch one on its way. The held file needs no wait, as its task cannot run.
    ASSERT_TRUE(eventually([&] {
        return was_sent(*read_channel, "active") && was_sent(*stopped_channel, "stopped") &&
               was_sent(*exited_channel, "done");
    }));
    // The exit code belongs to the message and not to the status: a command that exits with 3 is
    // still "done".
    const auto done = sent_status(*exited_channel, "done").value();
    EXPECT_NE(done.find(R"("status":"done","message":"exited with code 3")"), std::string::npos) << done;

    EXPECT_EQ(statuses_listed(client({"sources"})), (std::map<std::string, std::string>{{loading.value(), "loading"},
                                                                                       {read.value(), "active"},
                                                                                       {stopped, "stopped"},
                                                                                       {exited, "done"}}));

    // Once its task has read the file, the held one is listed as read too.
    worker.now();
    // The held file's channel was not kept, so there is no message to wait for and the catalog is
    // polled instead. The lock is taken anew in each round, which leaves the index free for the
    // reading task in between.
    ASSERT_TRUE(eventually([&] {
        auto index = app.state.global_index->lock();
        return index->catalog().metas.at(base::Uuid::parse(loading.value()).value()).status == "active";
    }));
    EXPECT_EQ(statuses_listed(client({"sources"})).at(loading.value()), "active");
    // The source is in app.state, which outlives the held runtime, so it is stopped while that
    // runtime still exists.
    ASSERT_TRUE(sources::service::SourceService::stop(loading.value(), app.state).ok());
}

// The reason that the page shows beside a status is in the source's line, under "reason", and
// only when the source gave one.
TEST_F(BridgeTest, ASourceIsListedWithTheReasonBesideItsStatus) {
    // Each open gets the channel from the loop, so every case has its own record of messages. An
    // empty reason means that the key must be absent.
    struct Case {
        const char* what;
        std::function<std::string(const std::shared_ptr<::trawlex::runtime::RecordingChannel>&)> open;
        const char* status;
        std::optional<std::string> reason;
    };
    // Builds an opener for a shell text without a name; cwd is copied into the closure, which is
    // called long after this call has returned.
    const auto command = [&](const char* text, std::optional<std::string> cwd = std::nullopt) {
        return [&, text, cwd](const std::shared_ptr<::trawlex::runtime::RecordingChannel>& channel) {
            return app.run(commands::sources::start_command_source(std::nullopt, text, cwd, channel, app.ctx));
        };
    };
    // This directory is never created, so a command started in it fails with ENOENT, error 2.
    const std::string nowhere = (home() / "nowhere").string();
    // Three cases end as "done" and differ only in the reason: code 3, code 0, and a start that
    // failed. A good end has a reason too, so the key does not by itself mean a failure.
    const Case cases[] = {
        {"a command that exited with a code", command("echo 'ERROR boot failed' >&2; exit 3"), "done",
         "exited with code 3"},
        {"a command that ended well", command("echo 'INFO ready'"), "done", "exited with code 0"},
        {"a command that could not start", command("echo hi", nowhere), "done",
         "cannot start in " + nowhere + ": No such file or directory (os error 2)"},
        {"a file whose reads fail",
         [&](const std::shared_ptr<::trawlex::runtime::RecordingChannel>& channel) {
             // This file can be opened, but a read at its start hits an unmapped address and gives
             // EIO, error 5. That way the failure comes from reading and not from opening.
             return app.run(commands::sources::open_file_source("/proc/self/mem", channel, app.ctx)).value();
         },
         "error", "Input/output error (os error 5)"},
        {"a file read to its end",
         [&](const std::shared_ptr<::trawlex::runtime::RecordingChannel>& channel) {
             const auto path = write_lines("app.log", {"2024-03-01 10:00:00 INFO started"}, false);
             return app.run(commands::sources::open_file_source(path.string(), channel, app.ctx)).value();
         },
         "active", std::nullopt},
        {"a pipe without a writer",
         [&](const std::shared_ptr<::trawlex::runtime::RecordingChannel>& channel) {
             return app.run(commands::sources::create_pipe_source("api", channel, app.ctx)).value().source_id;
         },
         "waiting", std::nullopt},
    };
    std::vector<std::string> ids;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto channel = recording_channel();
        // Ids are added in table order, so ids[i] belongs to cases[i] in the second loop.
        ids.push_back(c.open(channel));
        // For the pipe no message is awaited; its status is checked in the listing alone.
        if (std::string(c.status) != "waiting") {
            ASSERT_TRUE(eventually([&] { return was_sent(*channel, c.status); }));
        }
    }

    const auto listed = sources_listed(client({"sources"}));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        ASSERT_TRUE(listed.contains(ids[i]));
        const Json& line = listed.at(ids[i]);
        EXPECT_EQ(line.find("status")->as_string(), cases[i].status);
        // A null pointer means that the key is absent. A "reason" key holding a JSON null would
        // still be found, and would fail the cases that expect none.
        const Json* reason = line.find("reason");
        if (cases[i].reason) {
            ASSERT_NE(reason, nullptr);
            EXPECT_EQ(reason->as_string(), *cases[i].reason);
        } else {
            EXPECT_EQ(reason, nullptr);
        }
    }
}

// A command that ended with a reason and is run again is listed without it.
TEST_F(BridgeTest, ARestartedCommandIsListedWithoutItsOldReason) {
    // Each run has its own channel, so the "active" awaited after the restart cannot be one that
    // the first run sent.
    auto first = recording_channel();
    const auto id = app.run(commands::sources::start_command_source("job", "exit 3", std::nullopt, first, app.ctx));
    ASSERT_TRUE(eventually([&] { return was_sent(*first, "done"); }));
    // Makes sure that there was a reason before the restart; without this the last check would
    // also pass if no reason were ever listed.
    ASSERT_NE(sources_listed(client({"sources"})).at(id).find("reason"), nullptr);

    auto second = recording_channel();
    // The restart is given the old id, and the listing is looked up under it again: the source
    // stays the same one and only its run is new.
    ASSERT_TRUE(
        app.run(commands::sources::restart_command_source(id, "job", "sleep 30", std::nullopt, second, app.ctx)).ok());
    ASSERT_TRUE(eventually([&] { return was_sent(*second, "active"); }));
    const auto listed = sources_listed(client({"sources"}));
    EXPECT_EQ(listed.at(id).find("status")->as_string(), "active");
    EXPECT_EQ(listed.at(id).find("reason"), nullptr);
    // Ends the sleeping command here rather than leaving it running past the test.
    ASSERT_TRUE(commands::sources::stop_command_source(id, app.ctx).ok());
}

}  // namespace
}  // namespace trawlex::ipc_test
