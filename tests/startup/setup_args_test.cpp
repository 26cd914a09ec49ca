#include "startup/setup_args.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trawlex::startup {
namespace {

LaunchArgs launch(std::vector<std::string> args) {
    args.insert(args.begin(), "trawlex");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    return read_launch_args(static_cast<int>(argv.size()), argv.data());
}

struct Case {
    std::vector<std::string> args;
    bool client;
    bool automation;
};

// Help and version requests, unknown names and bad values all start the window; only a fully
// matched subcommand is client mode. The automation flag is no command-line definition.
TEST(LaunchArgs, DecidesTheMode) {
    const Case cases[] = {
        {{}, false, false},
        {{"--help"}, false, false},
        {{"-h"}, false, false},
        {{"--version"}, false, false},
        {{"-V"}, false, false},
        {{"sources", "--help"}, false, false},
        {{"query", "--version"}, false, false},
        {{"--bogus"}, false, false},
        {{"nosuch"}, false, false},
        {{"query"}, false, false},             // a required value missing
        {{"tail", "--last", "5"}, false, false},  // --source missing
        {{"sources"}, true, false},
        {{"--automation"}, false, true},
        {{"--automation", "sources"}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        auto got = launch(c.args);
        EXPECT_EQ(std::holds_alternative<shell::ClientCommand>(got.mode), c.client);
        EXPECT_EQ(got.automation, c.automation);
    }
}

TEST(LaunchArgs, ClientCommandCarriesItsValues) {
    auto got = launch({"tail", "--source", "abc", "--last", "7"});
    const auto* client = std::get_if<shell::ClientCommand>(&got.mode);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->subcommand, "tail");
    EXPECT_EQ(client->values.at("source"), "abc");
    EXPECT_EQ(client->values.at("last"), "7");
}

// A restart starts the process again exactly as it was started.
TEST(LaunchArgs, KeepsTheWholeArgvForARestart) {
    auto got = launch({"--automation", "--bogus"});
    EXPECT_EQ(got.argv, (std::vector<std::string>{"trawlex", "--automation", "--bogus"}));
}

}  // namespace
}  // namespace trawlex::startup
