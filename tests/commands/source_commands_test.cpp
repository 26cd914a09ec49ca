/*
 * Takes sources through opening, listing, attaching a channel and stopping, with real files in a
 * temporary home. Indexing runs in the background, so most tests begin with open_indexed, which
 * returns once the source has settled, and then look at it through listed, which asks list_sources
 * afresh each time. Ids arrive as text: one that does not parse is refused with the UUID parser's
 * own message, while a well-formed id that no source has is treated differently by each command.
 */
#include "commands/source_commands.hpp"

#include "commands/query_view_commands.hpp"
#include "source_context_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace trawlex::commands::sources {
namespace {

using testing::ContextFixture;
using testing::eventually;
using testing::recording_channel;

// Each entry is one JSON object ended by a newline, so n is also the entry count to expect; the
// first line is {"level":"info","msg":"m0"}.
std::string lines(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += R"({"level":"info","msg":"m)" + std::to_string(i) + "\"}\n";
    return text;
}

// Returns a copy of the source's record as it is now, or nullopt when the id is not listed. Call
// it again to see a later count or status.
std::optional<types::SourceInfo> listed(ContextFixture& f, const std::string& id) {
    const auto all = f.run(list_sources(f.ctx));
    auto it = std::find_if(all.begin(), all.end(), [&](const auto& s) { return s.id.to_string() == id; });
    if (it == all.end()) return std::nullopt;
    return *it;
}

// Opened, indexed and read to its end.
std::string open_indexed(ContextFixture& f, const std::string& name, int n,
                         ::trawlex::runtime::ChannelPtr channel = recording_channel()) {
    auto id = f.run(open_file_source(f.write_file(name, lines(n)).string(), std::move(channel), f.ctx));
    // GoogleTest's ASSERT macros need a function returning void, so this helper throws instead,
    // which ends the calling test as a failure.
    if (!id.ok()) throw std::runtime_error(id.error().message);
    const auto want = static_cast<std::uint64_t>(n);
    // Both conditions are needed: the tests that follow rely on the full count and on the "active"
    // status, and the two are read separately.
    if (!eventually([&] {
            const auto info = listed(f, id.value());
            return f.entry_count(id.value()) == want && info && info->status == "active";
        }))
        throw std::runtime_error("not indexed");
    return id.value();
}

TEST(SourceCommands, ListIsEmptyAtStart) {
    ContextFixture f;
    EXPECT_TRUE(f.run(list_sources(f.ctx)).empty());
}

TEST(SourceCommands, OpenFileIsListedWithItsCount) {
    ContextFixture f;
    const auto id = open_indexed(f, "app.log", 4);
    const auto info = listed(f, id);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "app.log");
    EXPECT_EQ(info->source_type, "file");
    EXPECT_EQ(info->status, "active");
    EXPECT_EQ(info->entry_count, 4u);
}

TEST(SourceCommands, OpenMissingFileFailsAndIsNotListed) {
    ContextFixture f;
    const auto missing = (f.home / "gone.log").string();
    auto opened = f.run(open_file_source(missing, recording_channel(), f.ctx));
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().message, "File not found: " + missing);
    EXPECT_TRUE(f.run(list_sources(f.ctx)).empty());
}

TEST(SourceCommands, CountsIgnoreTheViewFilter) {
    ContextFixture f;
    const auto three = open_indexed(f, "three.log", 3);
    const auto five = open_indexed(f, "five.log", 5);
    // The view now shows only five.log, so its 5 entries are the count. The list must still report
    // 3 for the source filtered out.
    EXPECT_EQ(f.run(query::set_view_filter({}, {five}, f.ctx)), 5u);
    EXPECT_EQ(listed(f, three)->entry_count, 3u);
    EXPECT_EQ(listed(f, five)->entry_count, 5u);
}

TEST(SourceCommands, StopSourceAnswersAndErrors) {
    ContextFixture f;
    const auto kept = open_indexed(f, "kept.log", 2);
    const auto stopped = open_indexed(f, "stopped.log", 3);

    auto count = f.run(stop_source(stopped, f.ctx));
    ASSERT_TRUE(count.ok()) << count.error().message;
    // The answer is the count after the stop: the 3 entries of the stopped source are gone from
    // the view and the 2 of kept.log remain.
    EXPECT_EQ(count.value(), 2u);
    EXPECT_FALSE(listed(f, stopped));
    EXPECT_TRUE(listed(f, kept));

    // Stopped already, or never known: no error, the current count.
    for (const std::string& id : {stopped, base::Uuid::random_v4().to_string()}) {
        auto again = f.run(stop_source(id, f.ctx));
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(again.value(), 2u);
    }

    // The last id is one digit short in its final group, so it looks like a UUID but does not
    // parse.
    for (const char* bad : {"web", "", "67e55044-10b1-426f-9247-bb680e5fe0c"}) {
        auto refused = f.run(stop_source(bad, f.ctx));
        ASSERT_FALSE(refused.ok()) << bad;
        EXPECT_EQ(refused.error().message, base::Uuid::parse(bad).error().message);
    }
    EXPECT_TRUE(listed(f, kept));
}

std::string count_message(std::uint64_t total) {
    return R"({"type":"totalCount","total":)" + std::to_string(total) + "}";
}

TEST(SourceCommands, AttachSendsFormatStatusAndCountThenTheSourcesNewMessages) {
    ContextFixture f;
    auto first = recording_channel();
    const auto id = open_indexed(f, "app.log", 3, first);
    const auto sent = first->messages();
    // The format message is taken from what the first channel received, so the test can demand
    // that the attached channel gets the identical text without spelling it out here.
    const auto format = std::find_if(sent.begin(), sent.end(), [](const std::string& m) {
        return m.find(R"("type":"formatDetected")") != std::string::npos;
    });
    ASSERT_NE(format, sent.end());

    auto next = recording_channel();
    ASSERT_TRUE(f.run(attach_source_channel(id, next, f.ctx)).ok());
    const std::string active =
        R"({"type":"sourceStatus","sourceId":")" + id + R"(","status":"active","message":null,"progress":null})";
    const std::vector<std::string> attached = {*format, active, count_message(3)};
    // Compared without waiting: the three messages have been sent, in this order, by the time the
    // attach command answers.
    EXPECT_EQ(next->messages(), attached);

    // The tail's count reaches the attached channel, no longer the first one.
    const auto first_seen = first->messages().size();
    // The temporary stream closes at the end of this statement, so both lines are written out
    // before the wait starts. The 3 entries already counted and these 2 make the 5 expected.
    std::ofstream(f.home / "app.log", std::ios::app) << lines(2);
    EXPECT_TRUE(eventually([&] { return next->messages().back() == count_message(5); }));
    // Checked only after the new count has reached the attached channel, since an earlier look
    // could pass before the tail had sent anything.
    EXPECT_EQ(first->messages().size(), first_seen);
}

TEST(SourceCommands, AttachToAnIdNoSourceHasAnswersNotFound) {
    ContextFixture f;
    const auto removed = open_indexed(f, "app.log", 1);
    ASSERT_TRUE(f.run(stop_source(removed, f.ctx)).ok());
    // Unlike stop_source, which answers such ids with the current count, attaching needs an
    // existing source and fails for one that was removed or never known. The channel must receive
    // nothing in that case.
    for (const auto& id : {removed, base::Uuid::random_v4().to_string()}) {
        auto channel = recording_channel();
        auto answer = f.run(attach_source_channel(id, channel, f.ctx));
        ASSERT_FALSE(answer.ok()) << id;
        EXPECT_EQ(answer.error().message, "Source not found: " + id);
        EXPECT_TRUE(channel->messages().empty());
    }
    auto refused = f.run(attach_source_channel("web", recording_channel(), f.ctx));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, base::Uuid::parse("web").error().message);
}

TEST(SourceCommands, StopCommandSourceKeepsTheSource) {
    ContextFixture f;
    const auto id = open_indexed(f, "app.log", 2);
    // This command is called directly, without f.run, because it returns its result at once and
    // not as an awaitable. A file source and an unknown id are both accepted without error.
    EXPECT_TRUE(stop_command_source(id, f.ctx).ok());
    EXPECT_TRUE(stop_command_source(base::Uuid::random_v4().to_string(), f.ctx).ok());
    // Where stop_source removes the source and its entries, here the source stays listed with both
    // entries.
    EXPECT_EQ(listed(f, id)->entry_count, 2u);

    auto refused = stop_command_source("web", f.ctx);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, base::Uuid::parse("web").error().message);
}

}  // namespace
}  // namespace trawlex::commands::sources
