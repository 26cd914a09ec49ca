/*
 * Runs the pipe and command source commands against a fixture context and compares two views of
 * the same source: its entry in list_sources and the JSON messages its recording channel has
 * collected. A start answers with an id, and that id ties the later calls for listing, stopping,
 * restarting and attaching together. The source's own task reports its end after the start has
 * answered, so tests wait with eventually before they read a final status. Refused calls are
 * checked both for their error and for leaving the source list empty.
 */
#include "commands/source_stream_commands.hpp"

#include "base/json_reader.hpp"
#include "commands/source_commands.hpp"
#include "source_context_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace trawlex::commands::sources {
namespace {

using testing::ContextFixture;
using testing::eventually;
using testing::recording_channel;

// The entry is copied out because the list it was found in dies with this call. Most callers
// dereference the answer at once, so they must pass the id of a source that is still registered.
std::optional<types::SourceInfo> listed(ContextFixture& f, const std::string& id) {
    const auto all = f.run(list_sources(f.ctx));
    auto it = std::find_if(all.begin(), all.end(), [&](const auto& s) { return s.id.to_string() == id; });
    if (it == all.end()) return std::nullopt;
    return *it;
}

TEST(PipeCommands, NameRuleInOrderRegistersNothing) {
    std::string three_byte_letters;
    for (int i = 0; i < 11; ++i) three_byte_letters += "\xE3\x81\x82";  // 33 bytes, 11 letters
    // The order of the rules shows in inputs that break two of them. Length is counted in bytes
    // and comes before the character rule: the 11 letters make 33 bytes and get the length text,
    // not the letters one. The 33 spaces get it too, so a blank name is not trimmed to an empty
    // one first.
    const std::pair<std::string, std::string> cases[] = {
        {"", "name cannot be empty"},
        {std::string(33, 'a'), "name must be 32 characters or fewer"},
        {three_byte_letters, "name must be 32 characters or fewer"},
        {std::string(33, ' '), "name must be 32 characters or fewer"},
        {"two words", "name may only contain letters, numbers, hyphens, and underscores"},
        {"../api", "name may only contain letters, numbers, hyphens, and underscores"},
    };
    // One fixture serves the whole table, so the empty list at the end covers each of the
    // refusals.
    ContextFixture f;
    for (const auto& [name, text] : cases) {
        auto answer = f.run(create_pipe_source(name, recording_channel(), f.ctx));
        ASSERT_FALSE(answer.ok()) << name;
        EXPECT_EQ(answer.error().message, text) << name;
    }
    EXPECT_TRUE(f.run(list_sources(f.ctx)).empty());
}

TEST(PipeCommands, CreatesTheSocketInThePipesDirectory) {
    ContextFixture f;
    auto answer = f.run(create_pipe_source("api_2-x", recording_channel(), f.ctx));
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_EQ(answer->socket_path, (f.paths.pipes_dir() / "api_2-x.sock").string());
    EXPECT_TRUE(std::filesystem::is_socket(answer->socket_path));
    const auto info = listed(f, answer->source_id);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "api_2-x");
    EXPECT_EQ(info->source_type, "pipe");
    // Nothing has connected to the socket yet. A pipe source is listed from its creation, before
    // it has a writer.
    EXPECT_EQ(info->status, "waiting");
}

TEST(PipeCommands, ABindFailureRegistersNothing) {
    // A home so deep that the socket path does not fit a Unix socket address.
    ContextFixture f(std::string(90, 'h'));
    // The name itself passes the rule, so the refusal comes from the socket path. A Unix socket
    // address on Linux has room for 108 bytes, and the home's name alone takes 90 of them.
    auto answer = f.run(create_pipe_source("api", recording_channel(), f.ctx));
    ASSERT_FALSE(answer.ok());
    EXPECT_FALSE(answer.error().message.empty());
    EXPECT_TRUE(f.run(list_sources(f.ctx)).empty());
}

TEST(CommandSourceCommands, NameDefaultsToTheCommandText) {
    ContextFixture f;
    const auto unnamed = f.run(start_command_source(std::nullopt, "echo one", std::nullopt, recording_channel(), f.ctx));
    const auto named = f.run(start_command_source("build", "echo two", std::nullopt, recording_channel(), f.ctx));
    EXPECT_EQ(listed(f, unnamed)->name, "echo one");
    EXPECT_EQ(listed(f, named)->name, "build");
    EXPECT_EQ(listed(f, named)->source_type, "command");
    // The status follows the channel, and "echo" may have ended already.
    EXPECT_THAT(listed(f, named)->status, ::testing::AnyOf("active", "done"));
}

// The source's status message once its channel has one with this status.
std::optional<std::string> status_message(const ::trawlex::runtime::RecordingChannel& channel,
                                          const std::string& status) {
    // Answers with the first match, in the order the channel got its messages. Nullopt means the
    // status was never sent, while "" means it was sent with a null message, so a wait can tell
    // the two apart. Messages without a status key must be skipped before the key is read.
    for (const auto& m : channel.messages()) {
        auto json = base::parse_json(m);
        if (!json || json->find("status") == nullptr || json->find("status")->as_string() != status) continue;
        const auto* message = json->find("message");
        return message->is_null() ? std::string() : message->as_string();
    }
    return std::nullopt;
}

TEST(CommandSourceCommands, AMissingWorkingDirectoryStillAnswersAnIdAndEndsSayingWhy) {
    ContextFixture f;
    auto channel = recording_channel();
    const auto id = f.run(
        start_command_source(std::nullopt, "echo hi", (f.home / "nowhere").string(), channel, f.ctx));
    // A start that fails later still answers a valid, listed id. The caller learns of the failure
    // from the channel, not from this answer.
    EXPECT_TRUE(base::Uuid::parse(id).ok());
    EXPECT_TRUE(listed(f, id));
    ASSERT_TRUE(eventually([&] { return status_message(*channel, "done").has_value(); }));
    EXPECT_EQ(status_message(*channel, "done"),
              "cannot start in " + (f.home / "nowhere").string() + ": No such file or directory (os error 2)");
    EXPECT_EQ(listed(f, id)->status, "done");
}

// What the source list says once a command has ended one way or another, and what its
// channel was told.
TEST(CommandSourceCommands, AnEndedCommandIsListedAsItsChannelSaid) {
    struct Case {
        const char* command;
        bool stop;
        const char* status;
        const char* message;  // "" for none
    };
    // The texts cover an exit code, a zero exit, which is reported as well, and a death by signal:
    // the shell sends itself SIGTERM, which is 15. The stopped command carries no reason, so its
    // null message reads as "".
    const Case cases[] = {
        {"exit 3", false, "done", "exited with code 3"},
        {"printf 'a\\n'", false, "done", "exited with code 0"},
        {"kill -TERM $$", false, "done", "killed by signal 15"},
        {"sleep 30", true, "stopped", ""},
    };
    ContextFixture f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto channel = recording_channel();
        const auto id = f.run(start_command_source(std::nullopt, c.command, std::nullopt, channel, f.ctx));
        if (c.stop) {
            // Waiting for "active" makes sure the stop reaches a command that is running, and the
            // long sleep keeps it from ending by itself first.
            ASSERT_TRUE(eventually([&] { return status_message(*channel, "active").has_value(); }));
            ASSERT_TRUE(stop_command_source(id, f.ctx).ok());
        }
        ASSERT_TRUE(eventually([&] { return status_message(*channel, c.status).has_value(); }));
        EXPECT_EQ(status_message(*channel, c.status), c.message);
        EXPECT_EQ(listed(f, id)->status, c.status);

        // A page that attaches later is told the same.
        auto later = recording_channel();
        // The check that follows does not wait, so attaching must put the current status on the
        // new channel before it answers.
        ASSERT_TRUE(f.run(attach_source_channel(id, later, f.ctx)).ok());
        EXPECT_EQ(status_message(*later, c.status), c.message);
    }
}

TEST(CommandSourceCommands, RestartRenamesAndReactivates) {
    ContextFixture f;
    auto first = recording_channel();
    const auto id = f.run(start_command_source("old", "sleep 30", std::nullopt, first, f.ctx));

    auto second = recording_channel();
    auto restarted = f.run(restart_command_source(id, "new", "sleep 30", std::nullopt, second, f.ctx));
    ASSERT_TRUE(restarted.ok()) << restarted.error().message;
    EXPECT_EQ(listed(f, id)->name, "new");
    EXPECT_EQ(listed(f, id)->status, "active");
    // The old run reports its stop on its own channel and in its own time, possibly after the
    // restart has answered, hence the wait.
    EXPECT_TRUE(eventually([&] {
        const auto m = first->messages();
        return std::any_of(m.begin(), m.end(), [](const std::string& s) { return s.find("\"stopped\"") != s.npos; });
    }));
    // The old run's last word is not the running source's status.
    EXPECT_EQ(listed(f, id)->status, "active");

    auto third = recording_channel();
    // Without a name, a restart keeps "new". It does not fall back to the command text as a first
    // start does.
    ASSERT_TRUE(f.run(restart_command_source(id, std::nullopt, "sleep 30", std::nullopt, third, f.ctx)).ok());
    EXPECT_EQ(listed(f, id)->name, "new");
    // Two restarts reuse the one id and its entry, so the list has not grown.
    EXPECT_EQ(f.run(list_sources(f.ctx)).size(), 1u);
}

TEST(CommandSourceCommands, RestartWithABadIdChangesNothing) {
    ContextFixture f;
    auto refused = f.run(restart_command_source("web", std::nullopt, "echo hi", std::nullopt, recording_channel(), f.ctx));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, base::Uuid::parse("web").error().message);
    EXPECT_TRUE(f.run(list_sources(f.ctx)).empty());
    // A refused restart must not leave a handle behind either, which the source list alone would
    // not show.
    EXPECT_EQ(f.state.source_handles->size(), 0u);
}

}  // namespace
}  // namespace trawlex::commands::sources
