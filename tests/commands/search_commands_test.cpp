#include "commands/search_commands.hpp"

#include "source_context_fixture.hpp"

#include <gtest/gtest.h>

namespace trawlex::commands::search {
namespace {

const std::string kComplete00 = R"({"type":"complete","totalMatches":0,"linesScanned":0})";
const std::string kTextQuery = R"({"type":"text","value":"x"})";

TEST(SearchCommands, QueriesThatCannotRunEndWithAnEmptyComplete) {
    for (const std::string& query : {std::string("not json"), std::string(R"({"type":"Text","value":"x"})"), kTextQuery}) {
        testing::ContextFixture f;  // an empty index
        auto channel = testing::recording_channel();
        auto answer = f.run(search_entries(query, channel, f.ctx));
        EXPECT_TRUE(answer.ok()) << answer.error().message;
        EXPECT_EQ(channel->messages(), std::vector<std::string>{kComplete00}) << query;
    }
}

TEST(SearchCommands, AFailedSendIsTheAnswer) {
    testing::ContextFixture f;
    auto channel = testing::recording_channel();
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
    EXPECT_EQ(messages.back(), R"({"type":"complete","totalMatches":2,"linesScanned":3})");
    for (std::size_t i = 0; i + 1 < messages.size(); ++i) {
        EXPECT_EQ(messages[i].rfind(R"({"type":"batch")", 0), 0u) << messages[i];
    }
}

}  // namespace
}  // namespace trawlex::commands::search
