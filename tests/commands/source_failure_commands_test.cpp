#include "base/json_reader.hpp"
#include "commands/docker_commands.hpp"
#include "commands/source_commands.hpp"
#include "commands/source_stream_commands.hpp"
#include "scoped_docker_host.hpp"
#include "source_context_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

namespace trawlex::commands::sources {
namespace {

using testing::ContextFixture;
using testing::eventually;
using testing::recording_channel;

// The last status the channel carried and the message beside it ("" for none).
std::optional<std::pair<std::string, std::string>> last_status(const ::trawlex::runtime::RecordingChannel& channel) {
    std::optional<std::pair<std::string, std::string>> last;
    for (const auto& m : channel.messages()) {
        auto json = base::parse_json(m);
        if (!json || json->find("status") == nullptr) continue;
        const auto* message = json->find("message");
        last.emplace(json->find("status")->as_string(), message->is_null() ? std::string() : message->as_string());
    }
    return last;
}

std::string listed_status(ContextFixture& f, const std::string& id) {
    const auto all = f.run(list_sources(f.ctx));
    auto it = std::find_if(all.begin(), all.end(), [&](const auto& s) { return s.id.to_string() == id; });
    return it == all.end() ? std::string("(not listed)") : it->status;
}

// The data directory is a file: no session file can be made in it (root ignores modes, not this).
void make_data_dir_a_file(const ContextFixture& f) {
    std::filesystem::create_directories(f.paths.data_home);
    std::ofstream(f.paths.data_home / "trawlex") << "not a directory";
}

// A source whose task fails says so where the page and the command line read its status: the
// channel carries the status with the reason beside it, and the source list the status. A command
// that could not be run has ended ("done"), as one that exited has.
TEST(SourceFailures, ASourceWhoseTaskFailsIsListedAndToldWithTheReason) {
    using Channel = std::shared_ptr<::trawlex::runtime::RecordingChannel>;
    struct Case {
        const char* name;
        std::function<std::string(ContextFixture&, Channel)> open;
        const char* status;
        std::function<std::string(const ContextFixture&)> reason;
    };
    // The session directory's parent is a file: the reason names it.
    const auto not_a_directory = [](const ContextFixture& f) {
        return "cannot create directory " + (f.paths.data_home / "trawlex").string() + ": Not a directory (os error 20)";
    };
    const Case cases[] = {
        {"a file whose reads fail after the open",
         [](ContextFixture& f, Channel channel) {
             return f.run(open_file_source("/proc/self/mem", std::move(channel), f.ctx)).value();
         },
         "error", [](const ContextFixture&) { return std::string("Input/output error (os error 5)"); }},
        {"a pipe without a session file",
         [](ContextFixture& f, Channel channel) {
             make_data_dir_a_file(f);
             return f.run(create_pipe_source("api", std::move(channel), f.ctx)).value().source_id;
         },
         "error", not_a_directory},
        {"a command without a session file",
         [](ContextFixture& f, Channel channel) {
             make_data_dir_a_file(f);
             return f.run(start_command_source(std::nullopt, "echo hi", std::nullopt, std::move(channel), f.ctx));
         },
         "done", not_a_directory},
        {"standard input without a session file",
         [](ContextFixture& f, Channel channel) {
             make_data_dir_a_file(f);
             return f.run(start_stdin_source(std::move(channel), f.ctx));
         },
         "error", not_a_directory},
        {"a container without an engine",
         [](ContextFixture& f, Channel channel) {
             testing::ScopedDockerHost host("unix://" + (f.home / "docker.sock").string());
             return f.run(start_docker_source("abc123", "web", std::move(channel), f.ctx));
         },
         "error",
         [](const ContextFixture& f) {
             return "Failed to connect to Docker: " + (f.home / "docker.sock").string() +
                    ": No such file or directory (os error 2)";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContextFixture f;
        auto channel = recording_channel();
        const std::string id = c.open(f, channel);
        ASSERT_TRUE(eventually([&] { return last_status(*channel) && last_status(*channel)->first == c.status; }))
            << (last_status(*channel) ? last_status(*channel)->first : "no status");
        EXPECT_EQ(last_status(*channel)->second, c.reason(f));
        EXPECT_EQ(listed_status(f, id), c.status);

        // A page that attaches later is told the same.
        auto later = recording_channel();
        ASSERT_TRUE(f.run(attach_source_channel(id, later, f.ctx)).ok());
        EXPECT_EQ(last_status(*later), last_status(*channel));
    }
}

}  // namespace
}  // namespace trawlex::commands::sources
