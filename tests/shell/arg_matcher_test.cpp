#include "shell/arg_matcher.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace trawlex::shell {

// Found by argument lookup, so failures show the match instead of its bytes.
void PrintTo(const ClientCommand& c, std::ostream* os) {
    *os << c.subcommand;
    for (const auto& [k, v] : c.values) *os << " " << k << "=" << v;
}
void PrintTo(const WindowMode&, std::ostream* os) { *os << "window"; }

namespace {

using Values = std::map<std::string, std::string, std::less<>>;

ArgMatch match(std::vector<std::string_view> args) { return match_args(app_config().cli, args); }

ArgMatch client(std::string sub, Values values = {}) { return ClientCommand{std::move(sub), std::move(values)}; }

TEST(ArgMatcher, ClientCommands) {
    struct Case {
        std::vector<std::string_view> args;
        ArgMatch expected;
    };
    const Case cases[] = {
        {{"sources"}, client("sources")},
        {{"tail", "--source", "abc"}, client("tail", {{"source", "abc"}})},
        {{"tail", "--last", "5", "--source", "abc"}, client("tail", {{"source", "abc"}, {"last", "5"}})},
        {{"tail", "--source=abc", "--last=-3"}, client("tail", {{"source", "abc"}, {"last", "-3"}})},
        {{"query", "--limit", "10", "error"}, client("query", {{"query", "error"}, {"limit", "10"}})},
        {{"query", "error", "--context", "2", "--offset", "1"},
         client("query", {{"query", "error"}, {"context", "2"}, {"offset", "1"}})},
        {{"query", ""}, client("query", {{"query", ""}})},
        {{"query", "-"}, client("query", {{"query", "-"}})},
        {{"query", "--", "-x"}, client("query", {{"query", "-x"}})},
        {{"query", "--", "--help"}, client("query", {{"query", "--help"}})},
        {{"query", "{\"type\":\"text\"}"}, client("query", {{"query", "{\"type\":\"text\"}"}})},
        {{"query", "level:error AND x"}, client("query", {{"query", "level:error AND x"}})},
        {{"histogram"}, client("histogram")},
        {{"histogram", "--buckets", "abc"}, client("histogram", {{"buckets", "abc"}})},  // checked by the client
        {{"histogram", "--buckets="}, client("histogram", {{"buckets", ""}})},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (auto a : c.args) shown += std::string(a) + " ";
        EXPECT_EQ(match(c.args), c.expected) << shown;
    }
}

TEST(ArgMatcher, EverythingElseOpensTheWindow) {
    const std::vector<std::vector<std::string_view>> cases = {
        {},
        {"--help"},
        {"-h"},
        {"--version"},
        {"-V"},
        {"help"},
        {"sources", "--help"},
        {"tail", "--source", "abc", "-V"},
        {"query", "x", "--version"},
        {"nosuch"},
        {"Sources"},
        {"--limit", "5", "query", "x"},  // the program itself takes no options
        {"query"},                       // the query text is required
        {"query", "--limit", "10"},
        {"tail"},                        // --source is required
        {"tail", "--last", "5"},
        {"tail", "--source"},            // a missing value
        {"tail", "--source", "--last", "5"},
        {"tail", "--source", "a", "--source", "b"},  // no repeats
        {"tail", "--source", "a", "--buckets", "3"},  // another subcommand's option
        {"tail", "--source", "a", "extra"},
        {"query", "-x"},                 // no short options
        {"query", "x", "-l", "3"},
        {"query", "a", "b"},             // one positional argument only
        {"query", "--lim", "3", "x"},    // no abbreviations
        {"query", "--query", "x"},       // a positional argument is no option
        {"sources", "x"},
        {"sources", "--all"},
        {"query", "\xff\xfe"},           // not UTF-8
    };
    for (const auto& args : cases) {
        std::string shown;
        for (auto a : args) shown += std::string(a) + " ";
        EXPECT_TRUE(std::holds_alternative<WindowMode>(match(args))) << shown;
    }
}

TEST(ArgMatcher, ProcessArgumentsSkipTheProgramName) {
    const char* argv[] = {"/usr/bin/trawlex", "tail", "--source", "x"};
    EXPECT_EQ(match_process_args(4, argv), client("tail", {{"source", "x"}}));
    const char* alone[] = {"trawlex"};
    EXPECT_TRUE(std::holds_alternative<WindowMode>(match_process_args(1, alone)));
}

}  // namespace
}  // namespace trawlex::shell
