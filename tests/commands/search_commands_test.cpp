/*
 * Runs searches and query checks through a real runtime and compares the messages recorded on the
 * channel. A search reports matches, completion and the reason a query cannot run as channel
 * messages; its own answer fails when sending fails. Cancelling works through a flag shared by the
 * window's searches, which cancel_search sets and the next search clears.
 */
#include "commands/search_commands.hpp"

#include "source_context_fixture.hpp"
#include "support/unrunnable_queries.hpp"
#include "types/records_json.hpp"

#include <gtest/gtest.h>

namespace trawlex::commands::search {
namespace {

// What a search sends when the index holds no entries: no batch, just the closing message with
// zero counts.
const std::string kComplete00 = R"({"type":"complete","totalMatches":0,"linesScanned":0})";
const std::string kTextQuery = R"({"type":"text","value":"x"})";

std::string error_message(const std::string& reason) {
    return types::to_json(types::SearchMessage(types::SearchError(reason)));
}

// The window is told why a query cannot run, by the search and by the check made while typing,
// in the same words; a query that can run passes the check.
TEST(SearchCommands, QueriesThatCannotRunAreRefusedWithTheirReason) {
    testing::ContextFixture f;
    const auto path = f.write_file("app.log", "request 1\nrequest 11\n");
    auto opened = f.ctx.sources.open_file(path.string(), testing::recording_channel());
    ASSERT_TRUE(opened.ok());
    // Indexing goes on in the runtime's threads after open_file returns, so the test waits for
    // both lines to be counted.
    ASSERT_TRUE(testing::eventually([&] { return f.entry_count(opened.value()) == 2; }));

    for (const auto& c : ::trawlex::testing::unrunnable_queries()) {
        SCOPED_TRACE(c.what);
        auto channel = testing::recording_channel();
        auto answer = f.run(search_entries(c.tree, channel, f.ctx));
        // A query that cannot run is not a failed command: the answer is ok, and the reason
        // travels as the one message on the channel.
        EXPECT_TRUE(answer.ok()) << answer.error().message;
        EXPECT_EQ(channel->messages(), std::vector<std::string>{error_message(c.reason)});
        EXPECT_EQ(f.run(validate_query(c.tree, f.ctx)), std::optional<std::string>(c.reason));
    }
    for (const std::string& tree : {kTextQuery, ::trawlex::testing::kJavaScriptNamedGroup,
                                    ::trawlex::testing::nested_nots(126)}) {
        EXPECT_EQ(f.run(validate_query(tree, f.ctx)), std::nullopt) << tree;
    }
    // The check runs nothing: a cancel of the window's search stays set.
    f.run(cancel_search(f.ctx));
    // search_entries clears the flag when it starts. If the check did the same, typing in the
    // query box could undo a cancel.
    f.run(validate_query(kTextQuery, f.ctx));
    EXPECT_TRUE(f.state.search_cancel->load());
}

TEST(SearchCommands, AFailedSendIsTheAnswer) {
    testing::ContextFixture f;
    auto channel = testing::recording_channel();
    // The text is not a query either, yet the answer carries the channel's error: with the channel
    // closed, the reason for refusing the query cannot be delivered.
    channel->close("channel closed");
    auto answer = f.run(search_entries("not json", channel, f.ctx));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message, "channel closed");
}

TEST(SearchCommands, CancelSetsTheSharedFlagAndTheNextSearchClearsIt) {
    testing::ContextFixture f;
    f.run(cancel_search(f.ctx));
    EXPECT_TRUE(f.state.search_cancel->load());
    auto channel = testing::recording_channel();
    ASSERT_TRUE(f.run(search_entries(kTextQuery, channel, f.ctx)).ok());
    // A flag left set from the earlier cancel would stop this search too, before it could send its
    // complete message.
    EXPECT_FALSE(f.state.search_cancel->load());
    EXPECT_EQ(channel->messages(), std::vector<std::string>{kComplete00});
}

TEST(SearchCommands, StreamsMatchesOfEverySourceThenCompletes) {
    testing::ContextFixture f;
    const auto path = f.write_file("app.log", "{\"msg\":\"needle one\"}\n{\"msg\":\"hay\"}\n{\"msg\":\"needle two\"}\n");
    auto opened = f.ctx.sources.open_file(path.string(), testing::recording_channel());
    ASSERT_TRUE(opened.ok());
    ASSERT_TRUE(testing::eventually([&] { return f.entry_count(opened.value()) == 3; }));

    auto channel = testing::recording_channel();
    ASSERT_TRUE(f.run(search_entries(R"({"type":"text","value":"needle"})", channel, f.ctx)).ok());
    const auto messages = channel->messages();
    ASSERT_FALSE(messages.empty());
    // linesScanned counts the "hay" line as well, so 3 lines are scanned for 2 matches.
    EXPECT_EQ(messages.back(), R"({"type":"complete","totalMatches":2,"linesScanned":3})");
    // The last message is left out because it is the complete one. How many batches carry the two
    // matches is left open.
    for (std::size_t i = 0; i + 1 < messages.size(); ++i) {
        EXPECT_EQ(messages[i].rfind(R"({"type":"batch")", 0), 0u) << messages[i];
    }
}

}  // namespace
}  // namespace trawlex::commands::search
