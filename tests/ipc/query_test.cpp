/*
 * Tests how a query is answered, from choosing the matches to the lines on the socket. One test
 * calls select_matches directly; the others index lines through the fixture, start the server,
 * send a request built by query_line and compare the parsed answer. An answer that succeeds ends
 * in a done line with the matches found and the lines scanned, while a refused or failed query
 * gets a single error line. Sequence numbers come from one counter shared by the sources, so the
 * order of the pushes fixes the order expected. The server has to be started before anything is
 * asked.
 */
#include "server_fixture.hpp"

#include "entries/read_open.hpp"
#include "ipc/query_select.hpp"
#include "support/unrunnable_queries.hpp"

#include <cerrno>
#include <limits>
#include <thread>

namespace trawlex::ipc_test {
namespace {

// The tree travels as a plain string and is not checked here, so that a test can send one the
// server must refuse.
std::string query_line(const std::string& tree, std::optional<std::uint64_t> context = std::nullopt,
                       std::optional<std::uint64_t> limit = std::nullopt,
                       std::optional<std::uint64_t> offset = std::nullopt) {
    QueryRequest query;
    query.query = tree;
    query.context = context;
    query.limit = limit;
    query.offset = offset;
    return request_line(CliRequest(query));
}

// The value goes in without escaping, so it must hold no quote or backslash.
std::string text_query(const std::string& value) { return R"({"type":"text","value":")" + value + "\"}"; }

// Lines of other kinds, such as done, are skipped; the order of arrival is kept.
std::vector<std::uint64_t> entry_seqs(const std::vector<CliResponse>& lines) {
    std::vector<std::uint64_t> out;
    for (const auto& line : lines) {
        if (const auto* e = std::get_if<EntryResponse>(&line)) out.push_back(e->entry.seq);
    }
    return out;
}

struct SelectCase {
    std::vector<std::uint64_t> seqs;
    std::optional<std::uint64_t> offset;
    std::optional<std::uint64_t> limit;
    std::vector<std::uint64_t> expected;
};

TEST(QuerySelectTest, SortsThenSkipsThenTakes) {
    // With offset 1 and limit 1, {5, 1, 3} sorts to 1, 3, 5, the skip leaves 3, 5 and the take
    // gives 3. The largest limit with offset 2 is there because adding the two would wrap round to
    // 1.
    const std::vector<SelectCase> cases = {
        {{5, 1, 3}, std::nullopt, std::nullopt, {1, 3, 5}},
        {{5, 1, 3}, 1, std::nullopt, {3, 5}},
        {{5, 1, 3}, std::nullopt, 2, {1, 3}},
        {{5, 1, 3}, 1, 1, {3}},
        {{5, 1, 3}, 0, 0, {}},
        {{5, 1, 3}, 3, std::nullopt, {}},
        {{5, 1, 3}, 100, 5, {}},
        {{5, 1, 3}, 2, std::numeric_limits<std::uint64_t>::max(), {5}},
        {{}, std::nullopt, std::nullopt, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ipc::select_matches(c.seqs, c.offset, c.limit), c.expected);
}

TEST_F(ServerTest, QueryPagesMatchesInSequenceOrder) {
    auto s = add_source("app");
    const std::vector<std::uint64_t> hits = push_hits_among_others(s, 100);
    start();

    // Limit 5, offset 10. Hits sit at even sequence numbers, so the page is 20, 22, 24, 26, 28,
    // yet done still counts all 100 matches and 200 lines.
    auto page = ask(query_line(text_query("hit"), std::nullopt, 5, 10));
    EXPECT_EQ(entry_seqs(page), std::vector<std::uint64_t>(hits.begin() + 10, hits.begin() + 15));
    EXPECT_EQ(page.back(), done(100, 200));
    EXPECT_EQ(std::get<EntryResponse>(page[0]).entry.message, "hit 10");

    EXPECT_EQ(ask(query_line(text_query("hit"), 0, 0)), std::vector<CliResponse>{done(100, 200)});
    EXPECT_EQ(ask(query_line(text_query("hit"), std::nullopt, std::nullopt, 100)),
              std::vector<CliResponse>{done(100, 200)});
    EXPECT_EQ(entry_seqs(ask(query_line(text_query("hit")))), hits);
}

TEST_F(ServerTest, QueryMergesSourcesBySequenceNotTime) {
    auto a = add_source("a");
    auto b = add_source("b");
    std::vector<std::uint64_t> expected;
    for (int i = 0; i < 20; ++i) {
        // Odd turns go to `a` and even ones to `b`, so the answer is right only if the two sources
        // are interleaved again.
        expected.push_back(push(i % 2 ? a : b, "match", 10000 - i));  // time runs backwards
    }
    start();
    auto answer = ask(query_line(text_query("match")));
    EXPECT_EQ(entry_seqs(answer), expected);
    EXPECT_EQ(answer.back(), done(20, 20));
}

TEST_F(ServerTest, QueryWithContext) {
    auto a = add_source("a");
    auto b = add_source("b");
    // The pushes get sequence numbers 0 to 5. With a context of 2, the match at 0 is followed by 2
    // and 3, because 1 belongs to `b`, and the match at 5 is preceded by 3 and 4.
    const auto first = push(a, "target first");
    const auto b0 = push(b, "b zero");
    const auto a1 = push(a, "a one");
    const auto a2 = push(a, "a two");
    const auto a3 = push(a, "a three");
    const auto last = push(a, "target last");
    (void)b0;
    start();

    auto answer = ask(query_line(text_query("target"), 2));
    ASSERT_EQ(answer.size(), 3u);
    const auto& c0 = std::get<ContextResponse>(answer[0]);
    EXPECT_EQ(c0.match_seq, first);
    EXPECT_TRUE(c0.before.empty());
    ASSERT_EQ(c0.after.size(), 2u);  // neighbours from its own source only
    EXPECT_EQ(c0.after[0].seq, a1);
    EXPECT_EQ(c0.after[1].seq, a2);
    const auto& c1 = std::get<ContextResponse>(answer[1]);
    EXPECT_EQ(c1.match_seq, last);
    ASSERT_EQ(c1.before.size(), 2u);
    EXPECT_EQ(c1.before[0].seq, a2);
    EXPECT_EQ(c1.before[1].seq, a3);
    EXPECT_EQ(c1.before[1].message, "a three");
    EXPECT_TRUE(c1.after.empty());
    EXPECT_EQ(answer[2], done(2, 6));

    // The wire form of a context row keeps the record's own keys.
    auto raw = exchange(socket_path(), query_line(text_query("target"), 1, 1));
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_TRUE(raw[0].starts_with(R"({"type":"context","match_seq":)" + std::to_string(first) + ","));
    // Looked for in the raw bytes, since parsing would hide how the keys are spelled.
    EXPECT_NE(raw[0].find("\"timestampMs\""), std::string::npos);
    EXPECT_NE(raw[0].find("\"sourceId\""), std::string::npos);
}

// A context wider than the limit is refused before any search; one at the limit is served, a
// few matches at a time, with every match in order.
TEST_F(ServerTest, QueryContextIsLimited) {
    auto s = add_source("app");
    const std::vector<std::uint64_t> hits = push_hits_among_others(s, 100);
    start();
    // The first width refused, then the largest possible one, which would overflow if it were
    // added to a position before the check.
    for (std::uint64_t wide : {std::uint64_t{1001}, std::numeric_limits<std::uint64_t>::max()}) {
        EXPECT_EQ(ask(query_line(text_query("hit"), wide)),
                  std::vector<CliResponse>{error_line("context must be at most 1000")});
    }

    auto answer = ask(query_line(text_query("hit"), 1000));
    ASSERT_EQ(answer.size(), hits.size() + 1);
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const auto& c = std::get<ContextResponse>(answer[i]);
        EXPECT_EQ(c.match_seq, hits[i]);
        // 1000 reaches past both ends of the 200 lines, so each match brings the other 199: hit 0
        // has none before and 199 after, hit 99 has 198 before and 1 after.
        EXPECT_EQ(c.before.size(), 2 * i);
        EXPECT_EQ(c.after.size(), 2 * (hits.size() - i) - 1);
    }
    EXPECT_EQ(answer.back(), done(100, 200));
}

// A search that could not open a file is not answered `done` as if the file held no match.
TEST_F(ServerTest, QueryThatCannotOpenAFileAnswersAnError) {
    auto a = add_source("a");
    auto b = add_source("b");
    push(a, "match a");
    push(b, "match b");
    start();
    const entries::ReadBackOpenFailure failure(b.path.string(), EMFILE);
    // The match in `a` is not sent either: the error is the whole answer.
    EXPECT_EQ(ask(query_line(text_query("match"))),
              std::vector<CliResponse>{error_line("search could not read a file: Too many open files (os error 24)")});
}

// A query that cannot run is answered with why, not with `done` as if nothing matched.
TEST_F(ServerTest, QueriesThatCannotRunAnswerTheirReason) {
    start();
    EXPECT_EQ(ask(query_line(text_query("x"))), std::vector<CliResponse>{done(0, 0)});  // no source
    // Added after the start: the running server shares this index, so later queries see the new
    // source.
    auto s = add_source("app");
    push(s, "request 1");
    for (const auto& c : testing::unrunnable_queries()) {
        EXPECT_EQ(ask(query_line(c.tree)), std::vector<CliResponse>{error_line(c.reason)}) << c.what;
    }
    // The key is `value` where a regex needs `pattern`, so the missing field is reported and the
    // unclosed parenthesis is not.
    EXPECT_EQ(ask(query_line(R"({"type":"regex","value":"("})")),
              std::vector<CliResponse>{error_line("Invalid query: missing field `pattern`")});
    // The refusals above leave the server able to answer a sound query.
    EXPECT_EQ(ask(query_line(text_query("request"))),
              (std::vector<CliResponse>{
                  EntryResponse{types::DisplayEntry{0, 0, types::LogLevel::Info, "request 1", s.id}}, done(1, 1)}));
}

}  // namespace
}  // namespace trawlex::ipc_test
