/*
 * Checks how a parsed subcommand becomes the JSON line sent to the app: build_request picks the
 * fields, ipc::write_request renders them, and the whole line is compared. The helpers for option
 * numbers and query text are also tested on their own, since odd input there quietly turns into
 * null or a text node and is not reported.
 */
#include "cli_client/client_request.hpp"

#include <gtest/gtest.h>

namespace trawlex::cli_client {
namespace {

// Values default to none, so that cases can leave options out.
shell::ClientCommand command(std::string name, std::map<std::string, std::string, std::less<>> values = {}) {
    return shell::ClientCommand{std::move(name), std::move(values)};
}

struct RequestCase {
    const char* what;
    shell::ClientCommand command;
    const char* line;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.what; }

class BuildRequest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(BuildRequest, WritesTheExpectedLine) {
    auto request = build_request(GetParam().command);
    // Stops here on failure, because the next line dereferences the result.
    ASSERT_TRUE(request.ok()) << request.error().message;
    EXPECT_EQ(ipc::write_request(*request), GetParam().line);
}

// Absent and unreadable numbers both come out as null, so a last value of "ten" is no error. A
// query that does not begin with a brace is wrapped as a text node and then written as a JSON
// string, so its escapes double: a line feed ends up as \\n. One that begins with a brace, after
// any spaces, passes through unchanged even when it is not JSON.
INSTANTIATE_TEST_SUITE_P(
    Table, BuildRequest,
    ::testing::Values(
        RequestCase{"sources", command("sources"), R"({"cmd":"sources"})"},
        RequestCase{"tail unchecked id", command("tail", {{"source", "abc"}}),
                    R"({"cmd":"tail","source_id":"abc","last":null})"},
        RequestCase{"tail plus seven", command("tail", {{"source", "s"}, {"last", "+7"}}),
                    R"({"cmd":"tail","source_id":"s","last":7})"},
        RequestCase{"tail zero", command("tail", {{"source", "s"}, {"last", "0"}}),
                    R"({"cmd":"tail","source_id":"s","last":0})"},
        RequestCase{"tail ten", command("tail", {{"source", "s"}, {"last", "ten"}}),
                    R"({"cmd":"tail","source_id":"s","last":null})"},
        RequestCase{"query text", command("query", {{"query", "error"}}),
                    R"({"cmd":"query","query":"{\"type\":\"text\",\"value\":\"error\"}","context":null,"limit":null,"offset":null})"},
        RequestCase{"query operators literal", command("query", {{"query", "level:error AND timeout"}}),
                    R"({"cmd":"query","query":"{\"type\":\"text\",\"value\":\"level:error AND timeout\"}","context":null,"limit":null,"offset":null})"},
        RequestCase{"query empty", command("query", {{"query", ""}}),
                    R"({"cmd":"query","query":"{\"type\":\"text\",\"value\":\"\"}","context":null,"limit":null,"offset":null})"},
        RequestCase{"query line break", command("query", {{"query", "a\nb"}}),
                    R"({"cmd":"query","query":"{\"type\":\"text\",\"value\":\"a\\nb\"}","context":null,"limit":null,"offset":null})"},
        RequestCase{"query json unchanged", command("query", {{"query", "  {not json"}, {"limit", "0"}}),
                    R"({"cmd":"query","query":"  {not json","context":null,"limit":0,"offset":null})"},
        RequestCase{"query options", command("query", {{"query", "{}"}, {"context", "2"}, {"offset", "3"}}),
                    R"({"cmd":"query","query":"{}","context":2,"limit":null,"offset":3})"},
        RequestCase{"histogram", command("histogram"), R"({"cmd":"histogram","bucket_count":null})"},
        RequestCase{"histogram buckets", command("histogram", {{"buckets", "10"}}),
                    R"({"cmd":"histogram","bucket_count":10})"}));

TEST(BuildRequest, Errors) {
    // A missing required value is reported even when other options are present.
    EXPECT_EQ(build_request(command("tail", {{"last", "5"}})).error().message, "--source is required");
    EXPECT_EQ(build_request(command("query", {{"limit", "5"}})).error().message, "query argument is required");
    EXPECT_EQ(build_request(command("follow")).error().message, "unknown subcommand: follow");
}

TEST(OptionNumber, AcceptsOnlyPlainUnsignedDecimals) {
    EXPECT_EQ(option_number("0"), 0u);
    EXPECT_EQ(option_number("+7"), 7u);
    EXPECT_EQ(option_number("007"), 7u);
    EXPECT_EQ(option_number("18446744073709551615"), 18446744073709551615ull);
    // 18446744073709551616 is one past the 64-bit maximum and must be refused, not wrapped to 0.
    // The last entry is U+0663, a decimal digit outside ASCII.
    for (const char* bad : {"", "+", "-3", "1e3", " 5", "5 ", "ten", "18446744073709551616", "99999999999999999999",
                            "++1", "1.0", "\xd9\xa3"}) {
        EXPECT_EQ(option_number(bad), std::nullopt) << bad;
    }
}

TEST(QueryNodeText, LeadingUnicodeWhiteSpaceBeforeBraceKeepsTheText) {
    // U+3000 counts as white space in front of the brace and is kept in the result.
    EXPECT_EQ(query_node_text("\u3000{\"type\":\"text\"}"), "\u3000{\"type\":\"text\"}");
    EXPECT_EQ(query_node_text("x {"), R"({"type":"text","value":"x {"})");
}

}  // namespace
}  // namespace trawlex::cli_client
