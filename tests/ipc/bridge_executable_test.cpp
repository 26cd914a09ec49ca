// The executable as the command-line client of a running back end: what it prints and how it
// exits for every subcommand, over sources that the open-file command indexed.

#include "bridge_fixture.hpp"
#include "base/json_writer.hpp"
#include "commands/search_commands.hpp"
#include "support/unrunnable_queries.hpp"

#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace trawlex::ipc_test {
namespace {

using base::Json;

// The same instant that ndjson() writes as text, so a test gets an entry's expected time by adding
// to it: ndjson(5, ...) is at kBaseMs + 5000. The two must be changed together.
constexpr std::int64_t kBaseMs = 1704067200000;  // 2024-01-01T00:00:00Z

// One NDJSON line at kBaseMs + `second` seconds.
std::string ndjson(int second, const std::string& level, const std::string& msg) {
    // Room for the 20 characters of a time within one day, plus the terminator. Second 103 becomes
    // 00:01:43. From 86400 on the hour would pass 23 and the text would be no valid time, so
    // callers with more lines than that wrap the number first.
    char time[32];
    std::snprintf(time, sizeof time, "2024-01-01T%02d:%02d:%02dZ", second / 3600, second / 60 % 60, second % 60);
    // Level and message are pasted in without JSON escaping, so callers must pass text free of
    // quotes, backslashes and line breaks.
    return std::string(R"({"time":")") + time + R"(","level":")" + level + R"(","msg":")" + msg + "\"}";
}

// Line i carries the message "word i" and lies i seconds after the base time. range() builds the
// same texts, so a test can name the expected part of a source by its line numbers.
std::vector<std::string> numbered(int count, const std::string& word) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) lines.push_back(ndjson(i, "info", word + " " + std::to_string(i)));
    return lines;
}

// Names come out in the object's iteration order, so comparing the result with a fixed list
// catches a missing key, an extra key and a changed order alike.
std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> names;
    for (const auto& [key, value] : object.as_object()) names.push_back(key);
    return names;
}

// A missing key is recorded as a failure, and the caller gets a shared default value instead of a
// null pointer to follow. Otherwise the result refers into `object`, which must outlive it.
const Json& at(const Json& object, std::string_view key) {
    static const Json missing;
    const Json* found = object.find(key);
    EXPECT_TRUE(found) << "no key " << key;
    return found ? *found : missing;
}

// A time in milliseconds; the reader keeps non-negative integers unsigned.
std::int64_t millis(const Json& value) {
    return value.kind() == Json::Kind::Uint ? static_cast<std::int64_t>(value.as_uint()) : value.as_int();
}

// Built as exact text, so comparisons against it also pin the key order and the spacing of the
// line.
std::string done_line(std::uint64_t matches, std::uint64_t scanned) {
    return R"({"type":"done","total_matches":)" + std::to_string(matches) + R"(,"lines_scanned":)" +
           std::to_string(scanned) + "}";
}

// The rows of a `context` line and the `entry` line share their values under different keys.
const std::vector<std::string> kEntryKeys = {"type", "seq", "timestamp_ms", "level", "message", "source_id"};
const std::vector<std::string> kRowKeys = {"seq", "timestampMs", "level", "message", "sourceId"};

// The parts of an `entry` line that tests compare across many rows. Time and level are left out
// here; entries_of() checks only that their keys are present.
struct Entry {
    std::uint64_t seq = 0;
    std::string message;
    std::string source_id;
};

// The `entry` lines before the final `done` line, their shape checked.
std::vector<Entry> entries_of(const ClientRun& run) {
    std::vector<Entry> out;
    const auto all = run.json();
    // Written as i + 1 < size because size() - 1 would wrap to a huge number if there were no
    // output at all. The last line is skipped unread; expect_done_last() is what checks it.
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
        const Json& line = all[i];
        EXPECT_EQ(keys(line), kEntryKeys);
        // A line of another shape has already failed the test above; skipping it keeps at() from
        // reporting the same fault again for each absent key. The result is then shorter, so the
        // callers' message lists differ too.
        if (keys(line) != kEntryKeys) continue;
        EXPECT_EQ(at(line, "type").as_string(), "entry");
        out.push_back({at(line, "seq").as_uint(), at(line, "message").as_string(), at(line, "source_id").as_string()});
    }
    return out;
}

std::vector<std::string> messages(const std::vector<Entry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.message);
    return out;
}

std::vector<std::string> row_messages(const Json& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows.as_array()) {
        EXPECT_EQ(keys(row), kRowKeys);
        out.push_back(at(row, "message").as_string());
    }
    return out;
}

// Half open: `from` is included and `to` is not. Equal bounds give an empty list, which is how the
// cases that expect no entry are written.
std::vector<std::string> range(const std::string& word, int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i < to; ++i) out.push_back(word + " " + std::to_string(i));
    return out;
}

// The answer ended with this `done` line, exit 0 and nothing on standard error.
void expect_done_last(const ClientRun& run, std::uint64_t matches, std::uint64_t scanned) {
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    const auto lines = run.lines();
    // Guards back(), which is undefined on an empty vector. An ASSERT in a helper returns from the
    // helper only, so the calling test goes on after such a failure.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), done_line(matches, scanned));
    // Checked on the raw output, since the text of the last line alone does not tell whether a
    // line break ended it.
    EXPECT_TRUE(run.out.ends_with("\n"));
}

TEST_F(BridgeTest, SourcesListsEveryOpenSourceThenDone) {
    const auto a = open_lines("a.log", numbered(3, "a"));
    const auto b = open_lines("b.log", numbered(2, "b"));

    const auto run = client({"sources"});
    // Listing sources is no search, so both totals are 0 although five lines are indexed.
    expect_done_last(run, 0, 0);
    const auto lines = run.json();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(keys(lines[0]), (std::vector<std::string>{"type", "sources"}));
    EXPECT_EQ(at(lines[0], "type").as_string(), "sources");
    const auto& listed = at(lines[0], "sources").as_array();
    ASSERT_EQ(listed.size(), 2u);
    // The catalog's order is unspecified, so the rows are looked up by id.
    for (const auto& [id, name, count] : {std::tuple{a, "a.log", 3u}, std::tuple{b, "b.log", 2u}}) {
        SCOPED_TRACE(name);
        const Json* row = nullptr;
        for (const auto& s : listed)
            if (at(s, "id").as_string() == id) row = &s;
        // Stops before the null pointer is followed when the id is not listed. A found row points
        // into `lines`, which stays alive for the rest of the test.
        ASSERT_TRUE(row);
        EXPECT_EQ(keys(*row), (std::vector<std::string>{"id", "name", "sourceType", "status", "entryCount"}));
        EXPECT_EQ(at(*row, "name").as_string(), name);
        EXPECT_EQ(at(*row, "sourceType").as_string(), "file");
        EXPECT_EQ(at(*row, "status").as_string(), "active");
        EXPECT_EQ(at(*row, "entryCount").as_uint(), count);
    }
}

TEST_F(BridgeTest, SourcesWithNoSourceIsAnEmptyList) {
    const auto run = client({"sources"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, R"({"type":"sources","sources":[]})" "\n" + done_line(0, 0) + "\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(BridgeTest, TailSendsTheNewestEntriesOldestFirst) {
    const auto id = open_lines("app.log", numbered(150, "line"));
    struct Case {
        std::vector<std::string> options;
        int first;  // the oldest line sent; all up to the last follow
    };
    // `first` is 150 minus the requested count, but never below 0: 5 gives 145, while 150 and 1000
    // both give 0. A leading plus sign is accepted, so "+7" counts as 7. A count of 0 sends no
    // entry and still ends with a `done` line.
    const Case cases[] = {
        {{}, 50},                  // 100 by default
        {{"--last", "5"}, 145},
        {{"--last", "+7"}, 143},
        {{"--last", "150"}, 0},
        {{"--last", "1000"}, 0},
        {{"--last", "0"}, 150},
    };
    for (const auto& c : cases) {
        // The leading :: is needed: inside namespace trawlex a plain `testing` would find
        // trawlex::testing before GoogleTest's namespace.
        SCOPED_TRACE(::testing::PrintToString(c.options));
        std::vector<std::string> args = {"tail", "--source", id};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto run = client(args);
        // For a tail, both totals equal the number of entries sent, not the size of the source:
        // with --last 5 they are 5 and 5, not 150.
        const auto want = static_cast<std::uint64_t>(150 - c.first);
        expect_done_last(run, want, want);
        const auto got = entries_of(run);
        EXPECT_EQ(messages(got), range("line", c.first, 150));
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].source_id, id);
            if (i > 0) {
                EXPECT_LT(got[i - 1].seq, got[i].seq);
            }
        }
    }
}

TEST_F(BridgeTest, TailEntryLineCarriesTheEntrysValues) {
    const auto id = open_lines("app.log", {ndjson(5, "warn", "disk low")});
    const auto run = client({"tail", "--source", id});
    expect_done_last(run, 1, 1);
    const auto lines = run.lines();
    ASSERT_EQ(lines.size(), 2u);
    // Compared as whole text, which fixes key order and number format as well as the values. The
    // time is the one in the log line, five seconds after the base, and the level written as
    // "warn" comes back as "Warn".
    EXPECT_EQ(lines[0], R"({"type":"entry","seq":0,"timestamp_ms":)" + std::to_string(kBaseMs + 5000) +
                            R"(,"level":"Warn","message":"disk low","source_id":")" + id + R"("})");
}

TEST_F(BridgeTest, TailOfABadOrUnknownIdAnswersWithoutEntries) {
    open_lines("app.log", numbered(3, "line"));
    struct Case {
        std::string id;
        std::string out;
        int code;
    };
    // Only the form of the id makes an error: a well-formed id that belongs to no source gets an
    // ordinary empty answer and exit code 0. An empty id counts as given, so it travels to the
    // app, whereas leaving out --source is a usage error with exit code 2.
    const Case cases[] = {
        // Not a UUID: the app refuses it with an error line, and the client exits with 1.
        {"abc", R"({"type":"error","message":"invalid source id: abc"})" "\n", 1},
        {"", R"({"type":"error","message":"invalid source id: "})" "\n", 1},
        {"00000000-0000-4000-8000-000000000000", done_line(0, 0) + "\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto run = client({"tail", "--source", c.id});
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
    }
}

TEST_F(BridgeTest, QueryPagesOverAllMatchesInSequenceOrder) {
    // 100 matches among 200 lines: every other line holds the word.
    std::vector<std::string> lines;
    for (int i = 0; i < 100; ++i) {
        lines.push_back(ndjson(2 * i, "info", "hit " + std::to_string(i)));
        lines.push_back(ndjson(2 * i + 1, "info", "miss " + std::to_string(i)));
    }
    open_lines("app.log", lines);
    struct Case {
        std::vector<std::string> options;
        int from;
        int to;
    };
    // The page runs from the offset to offset + limit, cut at the 100 matches: offset 98 with
    // limit 5 gives only 98 and 99. An offset at or past the end gives an empty page, not an
    // error. With no options all 100 matches fit on the page, and --context 0 still answers with
    // plain `entry` lines.
    const Case cases[] = {
        {{}, 0, 100},
        {{"--offset", "10", "--limit", "5"}, 10, 15},
        {{"--limit", "0"}, 0, 0},
        {{"--offset", "95"}, 95, 100},
        {{"--offset", "98", "--limit", "5"}, 98, 100},
        {{"--offset", "100"}, 0, 0},
        {{"--offset", "1000", "--limit", "5"}, 0, 0},
        {{"--limit", "3", "--context", "0"}, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        std::vector<std::string> args = {"query", "hit"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto run = client(args);
        // The totals count every match, before the paging.
        expect_done_last(run, 100, 200);
        const auto got = entries_of(run);
        EXPECT_EQ(messages(got), range("hit", c.from, c.to));
        for (std::size_t i = 1; i < got.size(); ++i) EXPECT_LT(got[i - 1].seq, got[i].seq);
    }
}

TEST_F(BridgeTest, QueryContextStopsAtTheEdgesOfTheSource) {
    const auto id = open_lines("app.log", {ndjson(0, "info", "first needle"), ndjson(1, "info", "b"),
                                           ndjson(2, "info", "c"), ndjson(3, "info", "d"),
                                           ndjson(4, "error", "last needle")});
    // With a context above 0 each match is sent as one `context` line in place of its `entry`
    // line, hence three lines for two matches and `done`.
    const auto run = client({"query", "needle", "--context", "2"});
    expect_done_last(run, 2, 5);
    const auto lines = run.json();
    ASSERT_EQ(lines.size(), 3u);
    struct Want {
        std::uint64_t match_seq;
        std::vector<std::string> before;
        std::vector<std::string> after;
    };
    // Match 0 has nothing before it and match 4 nothing after it, so those lists are empty rather
    // than filled up from the other side. Entry "c" lies within two lines of both matches and
    // appears in both contexts; neighbouring contexts are not merged.
    const Want want[] = {{0, {}, {"b", "c"}}, {4, {"c", "d"}, {}}};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Json& line = lines[i];
        EXPECT_EQ(keys(line), (std::vector<std::string>{"type", "match_seq", "before", "after"}));
        EXPECT_EQ(at(line, "type").as_string(), "context");
        EXPECT_EQ(at(line, "match_seq").as_uint(), want[i].match_seq);
        EXPECT_EQ(row_messages(at(line, "before")), want[i].before);
        EXPECT_EQ(row_messages(at(line, "after")), want[i].after);
    }
    // One row is checked by value here, because row_messages() looks only at the keys and the
    // message.
    const Json& row = at(lines[0], "after").as_array().at(0);
    EXPECT_EQ(at(row, "seq").as_uint(), 1u);
    EXPECT_EQ(millis(at(row, "timestampMs")), kBaseMs + 1000);
    EXPECT_EQ(at(row, "level").as_string(), "Info");
    EXPECT_EQ(at(row, "sourceId").as_string(), id);
}

TEST_F(BridgeTest, QueryRefusesAContextBeyondTheLimit) {
    open_lines("app.log", numbered(3, "needle"));
    // The refusal replaces the whole answer: one error line, with neither matches nor a `done`
    // line, although all three entries match.
    const auto run = client({"query", "needle", "--context", "1000000000"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, R"({"type":"error","message":"context must be at most 1000"})" "\n");
    EXPECT_EQ(run.err, "");
    // The limit itself is allowed, even though it is far more than the three entries around any
    // match.
    expect_done_last(client({"query", "needle", "--context", "1000"}), 3, 3);
}

TEST_F(BridgeTest, QueryMergesSourcesBySequenceNumber) {
    // a's later lines are appended after b was indexed, so the sources' numbers interleave; b's
    // times are the oldest, so neither time order nor grouping by source would give this order.
    const auto a = open_lines("a.log", {ndjson(100, "info", "shared a0"), ndjson(101, "info", "shared a1")});
    const auto b = open_lines("b.log", {ndjson(1, "info", "shared b0"), ndjson(2, "info", "shared b1")});
    // The last argument appends instead of replacing the file, so a0 and a1 keep their place and
    // only the new lines get numbers after those of b.
    write_lines("a.log", {ndjson(102, "info", "shared a2"), ndjson(103, "info", "shared a3")}, true);
    // Without this wait the query could run before the appended lines are indexed and find fewer
    // than six matches.
    wait_for_count(a, 4);

    const auto run = client({"query", "shared"});
    expect_done_last(run, 6, 6);
    const auto got = entries_of(run);
    EXPECT_EQ(messages(got), (std::vector<std::string>{"shared a0", "shared a1", "shared b0", "shared b1",
                                                       "shared a2", "shared a3"}));
    // The source that owns each expected message, in the same order: a's entries come in two runs
    // with b's between them.
    const std::vector<std::string> owners = {a, a, b, b, a, a};
    // Bounded by both lengths, so a result of the wrong size fails in the comparison above instead
    // of reading past either list.
    for (std::size_t i = 0; i < got.size() && i < owners.size(); ++i) {
        EXPECT_EQ(got[i].source_id, owners[i]);
        if (i > 0) {
            EXPECT_LT(got[i - 1].seq, got[i].seq);
        }
    }
}

// The `error` line as the app writes it.
std::string error_output(const std::string& message) {
    std::string out = R"({"type":"error","message":)";
    // Goes through the JSON writer because a reason may hold characters that JSON escapes, such as
    // double quotes. The fixed messages in other tests need no escaping and are written out
    // directly.
    base::JsonWriter(out).string(message);
    return out + "}\n";
}

TEST_F(BridgeTest, QueryTextThatNoSearchCanUseAnswersWhyAndExitsWithOne) {
    // These entries would match a working search for the word, so an output of the error line
    // alone shows that nothing was sent before the refusal.
    open_lines("app.log", numbered(4, "needle"));
    // A text that begins with "{" reaches the app unchanged, so a broken tree or pattern is the
    // app's to refuse: it answers with the reason alone.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"{not json", "Invalid query: parse error at line 1, column 3: syntax error while parsing object key - invalid "
                      "literal; last read: '{no'; expected string literal"},
        {"  {\"type\":\"text\"", "Invalid query: parse error at line 1, column 17: syntax error while parsing "
                                 "object - unexpected end of input; expected '}'"},
        {R"({"type":"bogus","value":"needle"})",
         "Invalid query: unknown variant `bogus`, expected one of `and`, `or`, `not`, `fieldMatch`, `text`, `regex`"},
        {R"({"type":"text"})", "Invalid query: missing field `value`"},
        {R"({"type":"regex","pattern":"needle(","flags":""})", "Invalid regex: missing ): needle("},
    };
    // Adds the shared list of queries that cannot run, each with the reason the app must give, so
    // a new item there is covered here with no change to this loop.
    for (const auto& c : ::trawlex::testing::unrunnable_queries()) cases.emplace_back(c.tree, c.reason);
    for (const auto& [text, reason] : cases) {
        SCOPED_TRACE(text);
        const auto run = client({"query", text});
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.out, error_output(reason));
        EXPECT_EQ(run.err, "");
    }
}

TEST_F(BridgeTest, QueryTextFormsThatReachTheSearch) {
    open_lines("app.log", {ndjson(0, "error", "level:error AND timeout"), ndjson(1, "error", "timeout"),
                           ndjson(2, "info", "TIMEOUT x")});
    struct Case {
        std::string text;
        std::vector<std::string> found;
    };
    const Case cases[] = {
        // A plain text is one phrase, searched literally with letter case ignored.
        {"timeout", {"level:error AND timeout", "timeout", "TIMEOUT x"}},
        {"level:error AND timeout", {"level:error AND timeout"}},
        {"nowhere", {}},
        // Line breaks travel escaped inside the one request line.
        {"timeout\nx", {}},
        {"", {"level:error AND timeout", "timeout", "TIMEOUT x"}},
        // A query tree in JSON, leading blanks allowed.
        {R"(  {"type":"regex","pattern":"TIME.UT x","flags":""})", {"TIMEOUT x"}},
        {R"({"type":"not","child":{"type":"text","value":"AND"}})", {"timeout", "TIMEOUT x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto run = client({"query", c.text});
        // All three lines count as scanned in each case, also when nothing matches.
        expect_done_last(run, c.found.size(), 3);
        EXPECT_EQ(messages(entries_of(run)), c.found);
    }
}

TEST_F(BridgeTest, QueryFindsWordsOfEveryLineOfAnEntry) {
    // Five entries, three of them with continuation lines.
    open_indexed(write_lines("app.log",
                             {
                                 "2024-03-15 10:22:31.001 INFO com.example.App - started",
                                 "2024-03-15 10:22:32.002 ERROR com.example.OrderService - order failed\n"
                                 "java.lang.IllegalStateException: order 42 is closed\n"
                                 "\tat com.example.OrderService.place(OrderService.java:88)\n"
                                 "Caused by: java.io.IOException: broken pipe",
                                 "2024-03-15 10:22:33.003 WARN com.example.Cache - IllegalStateException seen",
                                 "2024-03-15 10:22:34.004 ERROR com.example.Worker - job crashed\n"
                                 "java.lang.IllegalStateException: queue drained\n"
                                 "\tat com.example.Worker.run(Worker.java:5)",
                                 "2024-03-15 10:22:35.005 INFO app.worker - lookup failed\n"
                                 "Traceback (most recent call last):\n"
                                 "  File \"worker.py\", line 3, in <module>\n"
                                 "    handler(level=error)\n"
                                 "KeyError: 'user'",
                             },
                             false),
                 5);
    // Entries 1, 2 and 3 name the exception, and only entry 1 also has "Caused", three lines
    // further down. Leaving it out means that `not` judges the entry as a whole; judged line by
    // line, its exception line would still match.
    const std::string not_caused =
        R"({"type":"and","children":[{"type":"text","value":"IllegalStateException"},)"
        R"({"type":"not","child":{"type":"text","value":"Caused"}}]})";
    struct Case {
        std::string text;
        std::vector<std::uint64_t> seqs;
    };
    // The exception stands in the first line of entry 2 but in a continuation line of entries 1
    // and 3, and all are found. The level comes from the head line: entry 4 is INFO although its
    // traceback contains "level=error", so the level query gives 1 and 3 only.
    const Case cases[] = {
        {"IllegalStateException", {1, 2, 3}},
        {"Caused", {1}},
        {"Traceback", {4}},
        {"KeyError", {4}},
        {not_caused, {2, 3}},
        {R"({"type":"fieldMatch","field":"level","op":"eq","value":"error"})", {1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto run = client({"query", c.text});
        // Entries are counted, not lines of the file: 14 lines of text make 5 scanned.
        expect_done_last(run, c.seqs.size(), 5);
        std::vector<std::uint64_t> seqs;
        for (const auto& e : entries_of(run)) seqs.push_back(e.seq);
        EXPECT_EQ(seqs, c.seqs);
    }
}

TEST_F(BridgeTest, QueryWithNoSourceAnswersDoneAlone) {
    const auto run = client({"query", "anything"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, done_line(0, 0) + "\n");
}

TEST_F(BridgeTest, HistogramCountsTheActiveViewByLevel) {
    open_lines("app.log", {ndjson(0, "info", "a"), ndjson(10, "warn", "b"), ndjson(20, "error", "c"),
                           ndjson(39, "error", "d")});
    // The time must stay first, because the counting loop below takes every key after index 0 as a
    // level.
    const std::vector<std::string> bucket_keys = {"timestampMs", "trace", "debug", "info", "warn",
                                                  "error",       "fatal", "unknown"};
    struct Case {
        std::vector<std::string> options;
        std::size_t buckets;
    };
    // Without the option there are 50 buckets. Asking for 0 is valid and gives an empty list, not
    // an error.
    const Case cases[] = {{{}, 50}, {{"--buckets", "4"}, 4}, {{"--buckets", "0"}, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        std::vector<std::string> args = {"histogram"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto run = client(args);
        // As with `sources`, the totals stay 0; the number of entries shows only in the buckets.
        expect_done_last(run, 0, 0);
        const auto lines = run.json();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(keys(lines[0]), (std::vector<std::string>{"type", "buckets"}));
        const auto& buckets = at(lines[0], "buckets").as_array();
        ASSERT_EQ(buckets.size(), c.buckets);
        std::uint64_t counted = 0;
        for (std::size_t i = 0; i < buckets.size(); ++i) {
            EXPECT_EQ(keys(buckets[i]), bucket_keys);
            // Starts at 1 to skip the time. Summed over all buckets and levels, the four entries
            // must give exactly 4, so none is lost at a bucket's edge and none counted twice.
            for (std::size_t k = 1; k < bucket_keys.size(); ++k) counted += at(buckets[i], bucket_keys[k]).as_uint();
            if (i > 0) {
                EXPECT_LT(millis(at(buckets[i - 1], "timestampMs")), millis(at(buckets[i], "timestampMs")));
            }
        }
        // With 0 buckets there is no first bucket to look at and nothing to count.
        if (c.buckets > 0) {
            EXPECT_EQ(counted, 4u);
            EXPECT_EQ(millis(at(buckets[0], "timestampMs")), kBaseMs);
        }
    }
    // Four equal buckets over 0 to 39 seconds: one entry each, by level.
    const auto four = client({"histogram", "--buckets", "4"}).json();
    ASSERT_EQ(four.size(), 2u);
    const auto& buckets = at(four[0], "buckets").as_array();
    ASSERT_EQ(buckets.size(), 4u);
    // Each bucket covers about ten seconds, so seconds 0, 10, 20 and 39 fall into buckets 0, 1, 2
    // and 3. Second 39 is the end of the range and must still count in the last bucket, not beyond
    // it.
    EXPECT_EQ(at(buckets[0], "info").as_uint(), 1u);
    EXPECT_EQ(at(buckets[1], "warn").as_uint(), 1u);
    EXPECT_EQ(at(buckets[2], "error").as_uint(), 1u);
    EXPECT_EQ(at(buckets[3], "error").as_uint(), 1u);
}

TEST_F(BridgeTest, HistogramRefusesTooManyBuckets) {
    open_lines("app.log", numbered(2, "line"));
    const auto run = client({"histogram", "--buckets", "10001"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, R"({"type":"error","message":"bucket count must be at most 10000"})" "\n");
    EXPECT_EQ(run.err, "");
    // The limit is inclusive: 10000 passes and 10001 is refused.
    EXPECT_EQ(client({"histogram", "--buckets", "10000"}).code, 0);
}

TEST_F(BridgeTest, HistogramOfAnEmptyViewIsEmpty) {
    const auto run = client({"histogram"});
    EXPECT_EQ(run.code, 0);
    // Without entries there is no time range to divide, so the answer has no buckets at all rather
    // than the default 50 filled with zeros.
    EXPECT_EQ(run.out, R"({"type":"histogram","buckets":[]})" "\n" + done_line(0, 0) + "\n");
}

// The window cancels its own searches all the time (every new search, a cleared search box);
// queries from the command line run on to their real counts meanwhile, and never clear a cancel
// that the window's searches have yet to see.
TEST_F(BridgeTest, TheWindowsSearchesAndCancelsLeaveQueriesAlone) {
    // The more lines a query has to scan, the longer it runs and the more cancels fall within it.
    // With a short source the queries could finish untouched and the test would show little.
    constexpr int kLines = 300'000;
    constexpr int kClients = 4;
    std::vector<std::string> lines;
    lines.reserve(kLines);
    // There are more lines than seconds in a day, so the time wraps to keep the hour valid. Times
    // therefore repeat, while the row number keeps each message unique.
    for (int i = 0; i < kLines; ++i) lines.push_back(ndjson(i % 86400, "info", "row " + std::to_string(i) + " needle"));
    open_lines("big.log", lines);

    // Read by both window threads and cleared by the test's thread, hence atomic.
    std::atomic<bool> window_busy{true};
    std::thread pressing([&] {
        while (window_busy.load()) app.run(commands::search::cancel_search(app.ctx));
    });
    std::thread searching([&] {
        while (window_busy.load()) {
            auto channel = commands::testing::recording_channel();
            // Waits for each search before starting the next, so this thread has one search under
            // way at a time while the other thread keeps cancelling.
            app.start(commands::search::search_entries(R"({"type":"text","value":"needle"})", channel, app.ctx)).wait();
        }
    });
    // Sized before the threads start, so each client writes to its own element without a lock.
    // Growing the vector from the threads would move elements that others are writing.
    std::vector<ClientRun> runs(kClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        // `i` is captured by value because the loop changes it while the thread runs. The
        // references stay valid, since the threads are joined before the test ends.
        clients.emplace_back([&, i] { runs[i] = client({"query", "needle", "--limit", "1"}); });
    }
    for (auto& c : clients) c.join();
    // Cleared only after all clients have finished, so searches and cancels go on for the whole of
    // every query. Both window threads then leave their loops and are joined before the results
    // are judged.
    window_busy = false;
    pressing.join();
    searching.join();
    for (const auto& run : runs) {
        EXPECT_EQ(run.code, 0);
        // A query stopped by one of the cancels would report fewer than all 300000 lines. The
        // limit of 1 cuts the entries sent, not these totals.
        expect_done_last(run, kLines, kLines);
        EXPECT_EQ(messages(entries_of(run)), (std::vector<std::string>{"row 0 needle"}));
        EXPECT_EQ(run.err, "");
    }

    // With the window threads gone, this leaves the cancel flag set and nothing else changes it.
    // The query must reach its full count in spite of the flag, and the flag must still be set
    // afterwards; a query that cleared it could make a window search miss its cancel.
    app.run(commands::search::cancel_search(app.ctx));
    expect_done_last(client({"query", "needle", "--limit", "0"}), kLines, kLines);
    EXPECT_TRUE(app.state.search_cancel->load());
}

TEST_F(BridgeTest, ClosedStandardOutputEndsTheClientQuietly) {
    // Far more than a pipe holds, so the client is still writing when its reader goes away.
    open_lines("app.log", numbered(5000, "needle"));
    // The second argument closes the reading end after one line, which is why exactly one line is
    // expected below. A client ended by the broken pipe signal, or one that reported the failed
    // write, would break the checks on exit code and standard error.
    const auto run = client({"query", "needle"}, 1);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    const auto got = run.lines();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].starts_with(R"({"type":"entry","seq":0,)")) << got[0];

    // The app lost only that connection.
    const auto after = client({"sources"});
    expect_done_last(after, 0, 0);
    EXPECT_EQ(after.lines().size(), 2u);
}

// A number option's text that is no number, or a subcommand without its required argument, is a
// usage error: what is wrong and the usage text on standard error, nothing on standard output, and
// the exit code 2.
TEST_F(BridgeTest, ArgumentsThatDoNotFitAreUsageErrors) {
    const auto id = open_lines("app.log", numbered(3, "needle"));
    struct Case {
        std::vector<std::string> args;
        std::string first_line;
    };
    // The id is a valid one, so the number is the only thing wrong in the first two cases. A
    // number must fit as a whole: "5k" is refused, not read as 5, and an empty text is no number
    // either. The = form keeps "-3" attached to its option as the value.
    const Case cases[] = {
        {{"tail", "--source", id, "--last", "ten"}, R"(trawlex: --last must be a number, not "ten")"},
        {{"tail", "--source", id, "--last=-3"}, R"(trawlex: --last must be a number, not "-3")"},
        {{"histogram", "--buckets", "x"}, R"(trawlex: --buckets must be a number, not "x")"},
        {{"query", "needle", "--limit", "5k"}, R"(trawlex: --limit must be a number, not "5k")"},
        {{"query", "needle", "--offset", ""}, R"(trawlex: --offset must be a number, not "")"},
        {{"query", "needle", "--context", "two"}, R"(trawlex: --context must be a number, not "two")"},
        {{"tail", "--last", "5"}, "trawlex: --source is required"},
        {{"query"}, "trawlex: query argument is required"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto run = client(c.args);
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(run.out, "");
        // Only the message, the blank line and the opening of the usage text are compared, so the
        // list of options can change without touching this test.
        EXPECT_TRUE(run.err.starts_with(c.first_line + "\n\nQuery trawlex logs from the terminal.")) << run.err;
    }
}

// Leaves a socket file at `path` with nobody listening, as an app that ended leaves it.
void leave_stale_socket(const std::filesystem::path& path) {
    // The mode of a new directory depends on the umask, so the next line sets it outright to
    // access for the owner alone.
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::permissions(path.parent_path(), std::filesystem::perms::owner_all);
    // If no socket can be made, fd is -1 and bind() fails on it, so the assertion on bind() covers
    // this call too.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the array holds; the zeroed struct supplies the
    // terminator. A longer path would be cut and the socket made under another name, which the
    // last assertion notices.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ::close(fd);
    // Closing the descriptor does not remove the file that bind() made. Connecting to it is
    // refused, which is a different failure from finding no file.
    ASSERT_TRUE(std::filesystem::is_socket(path));
}

TEST(BridgeNoApp, EverySubcommandFailsNamingTheSocket) {
    // A missing file and a dead socket fail to connect for different reasons, yet the user must
    // see the same message. Each round gets its own home directory, so the stale file cannot
    // affect the other case.
    for (const bool stale : {false, true}) {
        SCOPED_TRACE(stale ? "stale socket file" : "no socket file");
        trawlex::testing::TempDir home;
        const auto path = home.path() / ".trawlex" / "cli.sock";
        if (stale) leave_stale_socket(path);
        // The id "abc" would be refused by a running app, but that check is the app's, so here the
        // failed connection is what gets reported.
        const std::vector<std::vector<std::string>> commands = {
            {"sources"},
            {"tail", "--source", "abc"},
            {"query", "needle", "--limit", "1"},
            {"histogram"},
        };
        for (const auto& args : commands) {
            SCOPED_TRACE(args[0]);
            // Uses the home directory just made, with no app started for it, which is why this is
            // a plain TEST without the fixture.
            const auto run = run_client(home.path(), args);
            EXPECT_EQ(run.code, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "trawlex: Cannot connect to trawlex at " + path.string() +
                                   ".\nMake sure the trawlex app is running.\n");
        }
    }
}

}  // namespace
}  // namespace trawlex::ipc_test
