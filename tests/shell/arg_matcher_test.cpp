/*
 * Feeds argument lists to the command-line matcher and compares the whole result, which is one of
 * four alternatives: a client command with its values, window mode, a help request or a usage
 * error. Matching runs against the real configuration from app_config(), so the tables depend on
 * the subcommands and options defined there. The PrintTo overloads turn a mismatch into readable
 * text, and each loop adds the arguments that caused it.
 */
#include "shell/arg_matcher.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace trawlex::shell {

// Found by argument lookup, so failures show the match instead of its bytes.
void PrintTo(const ClientCommand& c, std::ostream* os) {
    *os << c.subcommand;
    // Values print in key order, not in the order typed: "tail --source abc --last 5" shows as
    // "tail last=5 source=abc".
    for (const auto& [k, v] : c.values) *os << " " << k << "=" << v;
}
// These overloads have to stay outside the unnamed namespace below, because argument-dependent
// lookup does not search it.
void PrintTo(const WindowMode&, std::ostream* os) { *os << "window"; }
void PrintTo(const HelpRequest&, std::ostream* os) { *os << "help"; }
void PrintTo(const UsageError& e, std::ostream* os) { *os << "usage error: " << e.message; }

namespace {

using Values = std::map<std::string, std::string, std::less<>>;

ArgMatch match(std::vector<std::string_view> args) { return match_args(app_config().cli, args); }

// Builds the expected result. Values is a sorted map, so the order in which a case lists its pairs
// does not matter.
ArgMatch client(std::string sub, Values values = {}) { return ClientCommand{std::move(sub), std::move(values)}; }

// Values stay text exactly as typed: "+3" passes as a number yet keeps its plus sign. An empty
// string counts as given, both for --source and for the query. A lone "-" is ordinary text, and
// after "--" even "--help" is. The largest bucket count here is 2^64 - 1, the highest value
// accepted.
TEST(ArgMatcher, ClientCommands) {
    struct Case {
        std::vector<std::string_view> args;
        ArgMatch expected;
    };
    const Case cases[] = {
        {{"sources"}, client("sources")},
        {{"tail", "--source", "abc"}, client("tail", {{"source", "abc"}})},
        {{"tail", "--last", "5", "--source", "abc"}, client("tail", {{"source", "abc"}, {"last", "5"}})},
        {{"tail", "--source=abc", "--last=+3"}, client("tail", {{"source", "abc"}, {"last", "+3"}})},
        {{"tail", "--source", ""}, client("tail", {{"source", ""}})},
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
        {{"histogram", "--buckets", "18446744073709551615"}, client("histogram", {{"buckets", "18446744073709551615"}})},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (auto a : c.args) shown += std::string(a) + " ";
        EXPECT_EQ(match(c.args), c.expected) << shown;
    }
}

// Both requests are honoured after a subcommand too, even when its required arguments are absent.
// A version request yields window mode instead of a result of its own.
TEST(ArgMatcher, HelpAndVersionRequests) {
    struct Case {
        std::vector<std::string_view> args;
        ArgMatch expected;
    };
    const Case cases[] = {
        {{"--help"}, HelpRequest{}},
        {{"-h"}, HelpRequest{}},
        {{"sources", "--help"}, HelpRequest{}},
        {{"tail", "-h"}, HelpRequest{}},  // before the missing --source is noticed
        {{"--version"}, WindowMode{}},
        {{"-V"}, WindowMode{}},
        {{"tail", "--source", "abc", "-V"}, WindowMode{}},
        {{"query", "x", "--version"}, WindowMode{}},
        {{"--version", "--help"}, WindowMode{}},  // the first one decides
        {{"--help", "--version"}, HelpRequest{}},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (auto a : c.args) shown += std::string(a) + " ";
        EXPECT_EQ(match(c.args), c.expected) << shown;
    }
}

// Subcommand names are case-sensitive, and the first argument decides. Bytes that are not UTF-8
// therefore open the window here, while after a valid subcommand they are a usage error.
TEST(ArgMatcher, NoSubcommandOpensTheWindow) {
    const std::vector<std::vector<std::string_view>> cases = {
        {},
        {"help"},
        {"nosuch"},
        {"Sources"},
        {"--limit", "5", "query", "x"},  // the program itself takes no options
        {"\xff\xfe"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (auto a : args) shown += std::string(a) + " ";
        EXPECT_TRUE(std::holds_alternative<WindowMode>(match(args))) << shown;
    }
}

// An argument starting with a dash is not taken as the value of the option before it. So "--last
// -3" lacks a value, whereas "--last=-3" has one that fails the number check. In "query --limit
// 10" the 10 belongs to --limit, which leaves the query missing. The bucket count
// 18446744073709551616 is 2^64, one past the limit.
TEST(ArgMatcher, ASubcommandThatDoesNotFitIsAUsageError) {
    struct Case {
        std::vector<std::string_view> args;
        const char* message;
    };
    const Case cases[] = {
        {{"query"}, "query argument is required"},
        {{"query", "--limit", "10"}, "query argument is required"},
        {{"tail"}, "--source is required"},
        {{"tail", "--last", "5"}, "--source is required"},
        {{"tail", "--source"}, "--source needs a value"},
        {{"tail", "--source", "--last", "5"}, "--source needs a value"},
        {{"tail", "--source", "a", "--source", "b"}, "--source is given twice"},
        {{"tail", "--source", "a", "--buckets", "3"}, "tail has no option --buckets"},  // another subcommand's
        {{"tail", "--source", "a", "extra"}, "unexpected argument: extra"},
        {{"query", "-x"}, "query has no option -x"},  // no short options
        {{"query", "x", "-l", "3"}, "query has no option -l"},
        {{"query", "a", "b"}, "unexpected argument: b"},  // one positional argument only
        {{"query", "--lim", "3", "x"}, "query has no option --lim"},  // no abbreviations
        {{"query", "--lim=3", "x"}, "query has no option --lim"},
        {{"query", "--query", "x"}, "query has no option --query"},  // a positional argument is no option
        {{"sources", "x"}, "unexpected argument: x"},
        {{"sources", "--all"}, "sources has no option --all"},
        {{"query", "\xff\xfe"}, "arguments must be UTF-8"},
        // Number options take an unsigned decimal number and nothing else.
        {{"tail", "--source", "a", "--last", "ten"}, "--last must be a number, not \"ten\""},
        {{"tail", "--source", "a", "--last=-3"}, "--last must be a number, not \"-3\""},
        {{"tail", "--source", "a", "--last", "-3"}, "--last needs a value"},
        {{"histogram", "--buckets", "abc"}, "--buckets must be a number, not \"abc\""},
        {{"histogram", "--buckets="}, "--buckets must be a number, not \"\""},
        {{"histogram", "--buckets", "18446744073709551616"}, "--buckets must be a number, not \"18446744073709551616\""},
        {{"query", "x", "--limit", "1e3"}, "--limit must be a number, not \"1e3\""},
        {{"query", "x", "--offset", " 5"}, "--offset must be a number, not \" 5\""},
        {{"query", "x", "--context", "2.5"}, "--context must be a number, not \"2.5\""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (auto a : c.args) shown += std::string(a) + " ";
        // The message is compared word for word, so rewording one in the matcher means updating
        // its row here.
        EXPECT_EQ(match(c.args), ArgMatch{UsageError{c.message}}) << shown;
    }
}

// Neither array ends in a null pointer, so the count alone bounds what may be read. With a count
// of 1 nothing remains after the program name, which is the same as an empty argument list.
TEST(ArgMatcher, ProcessArgumentsSkipTheProgramName) {
    const char* argv[] = {"/usr/bin/trawlex", "tail", "--source", "x"};
    EXPECT_EQ(match_process_args(4, argv), client("tail", {{"source", "x"}}));
    const char* alone[] = {"trawlex"};
    EXPECT_TRUE(std::holds_alternative<WindowMode>(match_process_args(1, alone)));
}

}  // namespace
}  // namespace trawlex::shell
