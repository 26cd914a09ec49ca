// Whole searches through the service and the engine: chunking, batches, the scanned count,
// cancel, read failures, failing sinks and the two sinks.

#include "runtime/recording_channel.hpp"
#include "search/channel_sink.hpp"
#include "search/query_reader.hpp"
#include "search/queue_sink.hpp"
#include "search_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/unrunnable_queries.hpp"
#include "types/records_json.hpp"

#include <gtest/gtest.h>

#include "entries/file_generations.hpp"
#include "entries/read_open.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>

namespace trawlex::search_test {
namespace {

auto always(bool v) {
    return [v](std::size_t) { return v; };
}

std::vector<std::string> warnings(const testing::LogCapture& capture) {
    std::vector<std::string> out;
    for (const auto& e : capture.events()) {
        if (e.logger == "search" && e.level == spdlog::level::warn) out.push_back(e.text);
    }
    return out;
}

// The file at `path`, open, as a file source's task holds it.
entries::OpenedFilePtr opened(const std::filesystem::path& path) {
    base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) throw std::runtime_error("cannot open " + path.string());
    return std::make_shared<const entries::OpenedFile>(std::move(fd), st.st_dev, st.st_ino);
}

// How many lines each batch added, in arrival order.
std::vector<std::uint64_t> increments(const Outcome& o) {
    std::vector<std::uint64_t> out;
    std::uint64_t last = 0;
    for (const auto& b : o.batches()) {
        out.push_back(b.lines_scanned - last);
        last = b.lines_scanned;
    }
    return out;
}

TEST_F(SearchTest, NothingToSearchCompletesEmpty) {
    auto o = search(text_query("x"));
    ASSERT_TRUE(o.result);
    ASSERT_EQ(o.messages.size(), 1u);
    ASSERT_NE(o.complete(), nullptr);
    EXPECT_EQ(o.complete()->total_matches, 0u);
    EXPECT_EQ(o.complete()->lines_scanned, 0u);

    add_source({"x\n", "x\n"}, nullptr, /*with_path=*/false);
    o = search(text_query("x"));
    ASSERT_EQ(o.messages.size(), 1u);
    ASSERT_NE(o.complete(), nullptr);
    EXPECT_EQ(o.complete()->lines_scanned, 0u);
}

TEST_F(SearchTest, ChunkSizes) {
    // With nothing matching, every chunk sends one batch at its end carrying its size.
    const struct {
        std::size_t entries;
        std::map<std::uint64_t, std::size_t> chunks;  // size -> how many
    } cases[] = {
        {10, {{1, 10}}},
        {16, {{2, 8}}},
        {17, {{2, 8}, {1, 1}}},
        {23, {{2, 11}, {1, 1}}},
        {3, {{1, 3}}},
    };
    for (const auto& c : cases) {
        shared = std::make_shared<storage::SharedIndex>();
        add_source(numbered_lines(c.entries, always(false)));
        const auto o = search(text_query("needle"), 8);
        std::map<std::uint64_t, std::size_t> got;
        for (auto k : increments(o)) ++got[k];
        EXPECT_EQ(got, c.chunks) << c.entries << " entries";
        ASSERT_NE(o.complete(), nullptr);
        EXPECT_EQ(o.complete()->lines_scanned, c.entries);
    }
}

TEST_F(SearchTest, ExpressionsMatchInEveryChunk) {
    // 4 workers, 10 chunks over two sources: chunks beyond the fourth share a matcher copy.
    const auto a = add_source(numbered_lines(23, [](std::size_t i) { return i % 3 == 0; }, "n=7"));
    const auto b = add_source(numbered_lines(5, [](std::size_t i) { return i % 3 == 0; }, "n=7"));
    std::vector<std::uint64_t> expected;
    for (const auto* s : {&a, &b}) {
        for (std::size_t i = 0; i < s->seqs.size(); i += 3) expected.push_back(s->seqs[i]);
    }
    std::sort(expected.begin(), expected.end());
    for (const std::string& query : {std::string(R"({"type":"regex","pattern":"N=\\d","flags":"i"})"),
                                    std::string(R"({"type":"fieldMatch","field":"n","op":"gt","value":"6"})")}) {
        const auto o = search(query, 4);
        auto seqs = o.seqs();
        std::sort(seqs.begin(), seqs.end());
        EXPECT_EQ(seqs, expected) << query;
        ASSERT_NE(o.complete(), nullptr);
        EXPECT_EQ(o.complete()->lines_scanned, 28u);
    }
}

TEST_F(SearchTest, MatchesOfOneChunkComeInFileOrderInBatchesOf500) {
    const auto s = add_source(numbered_lines(1200, always(true)));
    const auto o = search(text_query("NEEDLE"), 1);
    const auto batches = o.batches();
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].seqs.size(), 500u);
    EXPECT_EQ(batches[1].seqs.size(), 500u);
    EXPECT_EQ(batches[2].seqs.size(), 200u);
    EXPECT_EQ(batches[0].lines_scanned, 500u);
    EXPECT_EQ(batches[1].lines_scanned, 1000u);
    EXPECT_EQ(batches[2].lines_scanned, 1200u);
    EXPECT_EQ(o.seqs(), s.seqs);
    ASSERT_NE(o.complete(), nullptr);
    EXPECT_EQ(o.complete()->total_matches, 1200u);
    EXPECT_EQ(o.complete()->lines_scanned, 1200u);
}

TEST_F(SearchTest, EveryTestedLineIsCounted) {
    const auto a = add_source(numbered_lines(1200, [](std::size_t i) { return i == 0; }));
    add_source(numbered_lines(700, always(false)));
    const auto o = search(text_query("needle"), 1);
    EXPECT_EQ(o.seqs(), (std::vector<std::uint64_t>{a.seqs[0]}));
    ASSERT_NE(o.complete(), nullptr);
    EXPECT_EQ(o.complete()->total_matches, 1u);
    EXPECT_EQ(o.complete()->lines_scanned, 1900u);
}

TEST_F(SearchTest, SearchWithoutMatchesStillReportsProgress) {
    add_source(numbered_lines(250'000, always(false)));
    const auto o = search(text_query("needle"), 1);
    const auto batches = o.batches();
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].lines_scanned, 100'000u);
    EXPECT_EQ(batches[1].lines_scanned, 200'000u);
    EXPECT_EQ(batches[2].lines_scanned, 250'000u);
    ASSERT_NE(o.complete(), nullptr);
    EXPECT_EQ(o.complete()->total_matches, 0u);
    EXPECT_EQ(o.complete()->lines_scanned, 250'000u);
}

TEST_F(SearchTest, CancelStopsADenseSearch) {
    constexpr std::size_t kLines = 300'000;
    add_source(numbered_lines(kLines, always(true)));
    // The user cancels once the first results are in.
    RecordingSink sink;
    sink.before_send = [flag = cancel](const types::SearchMessage&) {
        flag->store(true);
        return base::Result<void>();
    };
    cancel->store(true);  // a cancel left from before: the search clears it first
    const auto o = search(text_query("needle"), 1, std::move(sink));
    ASSERT_TRUE(o.result);
    EXPECT_TRUE(o.cancelled());
    EXPECT_EQ(std::count_if(o.messages.begin(), o.messages.end(),
                            [](const auto& m) { return std::holds_alternative<types::SearchCancelled>(m); }),
              1);
    EXPECT_LT(o.seqs().size(), kLines);
}

TEST_F(SearchTest, SearchClearsAStaleCancel) {
    add_source(numbered_lines(5000, always(true)));
    cancel->store(true);
    const auto o = search(text_query("needle"), 1);
    ASSERT_NE(o.complete(), nullptr);
    EXPECT_EQ(o.complete()->total_matches, 5000u);
}

TEST_F(SearchTest, EngineHonoursASetFlag) {
    add_source(numbered_lines(20'000, always(true)));
    cancel->store(true);
    auto tree = search::query::read_query(text_query("needle"));
    ASSERT_TRUE(tree);
    auto matcher = search::matcher::CompiledMatcher::compile(*tree);
    ASSERT_TRUE(matcher);
    RecordingSink sink;
    search::engine::SearchEngine engine(runtime.pool(), 4);
    const auto result = wait(engine.run(shared->lock()->search_snapshot(), std::move(*matcher), cancel, sink));
    ASSERT_TRUE(result);
    const Outcome o{base::Result<void>(), *sink.messages};
    EXPECT_TRUE(o.cancelled());
    EXPECT_LT(o.seqs().size(), 20'000u);
}

TEST_F(SearchTest, RemovedFileGivesOneWarningPerChunk) {
    testing::LogCapture capture({"search"}, spdlog::level::warn);
    const auto gone = add_source(numbered_lines(16, always(true)));
    const auto kept = add_source(numbered_lines(3, [](std::size_t i) { return i == 1; }));
    std::filesystem::remove(gone.path);
    const auto o = search(text_query("needle"), 8);
    ASSERT_TRUE(o.result);
    EXPECT_EQ(o.seqs(), (std::vector<std::uint64_t>{kept.seqs[1]}));
    ASSERT_NE(o.complete(), nullptr);
    EXPECT_EQ(o.complete()->lines_scanned, 3u);
    const auto logged = warnings(capture);
    ASSERT_EQ(logged.size(), 8u);
    for (const auto& text : logged) EXPECT_EQ(text, "search scan error: No such file or directory (os error 2)");
}

// A search that cannot open a file that is there ends with `error`, never with a `complete` that
// claims the file held nothing; the files it could read still give their matches. (A file that
// is gone, above, has nothing left to find.)
TEST_F(SearchTest, FileThatCannotBeOpenedEndsTheSearchWithAnError) {
    const auto first = add_source(numbered_lines(4, always(true)));
    const auto second = add_source(numbered_lines(4, [](std::size_t i) { return i == 2; }));
    const std::string kError = "search could not read a file: Too many open files (os error 24)";
    const struct {
        std::string failing;  // "" for every file
        std::vector<std::uint64_t> seqs;
    } cases[] = {
        {first.path.string(), {second.seqs[2]}},
        {second.path.string(), first.seqs},
        {"", {}},
    };
    for (const auto& c : cases) {
        const entries::ReadBackOpenFailure failure(c.failing, EMFILE);
        auto o = search(text_query("needle"), 2);
        ASSERT_TRUE(o.result) << c.failing;
        auto seqs = o.seqs();
        std::sort(seqs.begin(), seqs.end());
        EXPECT_EQ(seqs, c.seqs) << c.failing;
        EXPECT_EQ(o.complete(), nullptr) << c.failing;
        ASSERT_NE(o.error(), nullptr) << c.failing;
        EXPECT_EQ(o.error()->message, kError);
    }
    const auto o = search(text_query("needle"), 2);
    ASSERT_NE(o.complete(), nullptr);
    EXPECT_EQ(o.complete()->total_matches, 5u);
}

// A log rotated by rename and re-create: the entries of the old file are searched in that file,
// whose bytes the new file at the same offsets no longer holds; those of a closed file not at all.
TEST_F(SearchTest, RotatedSourceIsSearchedInTheFileEachEntryCameFrom) {
    const auto first = add_source(numbered_lines(6, always(true), "alpha"));
    auto& generations = entries::file_generations();
    generations.begin(first.id, opened(first.path), first.seqs.front());
    std::filesystem::rename(first.path, dir / "rotated.log");
    // The new file's lines stand at the old ones' offsets.
    write_and_index(first.id, first.path, numbered_lines(6, always(true), "gamma"));
    generations.begin(first.id, opened(first.path), first.seqs.back() + 1);

    const auto alpha = search(text_query("alpha"), 8);
    EXPECT_EQ(alpha.seqs().size(), 6u);
    EXPECT_EQ(search(text_query("gamma"), 8).seqs().size(), 6u);

    // Beyond the files kept open, the oldest is closed: its entries are not found any more.
    for (std::size_t i = 0; i < entries::FileGenerations::kKeptReplaced; ++i) {
        generations.begin(first.id, opened(first.path), next_seq + i + 1);
    }
    EXPECT_TRUE(search(text_query("alpha"), 8).seqs().empty());
    generations.forget(first.id);
}

// The source's files are searched through the descriptors it holds: one renamed away with
// nothing at its path yet, or deleted (a rotated copy compressed), is searched all the same.
TEST_F(SearchTest, SourceFilesMovedAwayOrDeletedAreSearchedThroughTheirDescriptors) {
    const auto first = add_source(numbered_lines(6, always(true), "alpha"));
    auto& generations = entries::file_generations();
    generations.begin(first.id, opened(first.path), first.seqs.front());
    std::filesystem::rename(first.path, dir / "app.log.1");
    EXPECT_EQ(search(text_query("alpha"), 8).seqs().size(), 6u);

    write_and_index(first.id, first.path, numbered_lines(6, always(true), "gamma"));
    generations.begin(first.id, opened(first.path), first.seqs.back() + 1);
    std::filesystem::remove(dir / "app.log.1");
    EXPECT_EQ(search(text_query("alpha"), 8).seqs().size(), 6u);
    EXPECT_EQ(search(text_query("gamma"), 8).seqs().size(), 6u);
    generations.forget(first.id);
}

// A file truncated in place and written again: the old entries' ranges now hold new text, which
// they must not match.
TEST_F(SearchTest, TruncatedSourceMatchesOnlyWhatWasWrittenSince) {
    const auto source = add_source(numbered_lines(6, always(true), "alpha"));
    auto& generations = entries::file_generations();
    generations.begin(source.id, opened(source.path), source.seqs.front());
    generations.truncated(source.id, next_seq);
    write_and_index(source.id, source.path, numbered_lines(6, always(true), "gamma"));

    EXPECT_TRUE(search(text_query("alpha"), 8).seqs().empty());
    EXPECT_EQ(search(text_query("gamma"), 8).seqs().size(), 6u);
    generations.forget(source.id);
}

// A query that cannot run is no search without matches: it ends at once with `error` and the
// reason, without reading a line.
TEST_F(SearchTest, QueriesThatCannotRunEndWithTheirReason) {
    add_source({"request 1\n", "request 11\n"});
    std::vector<testing::UnrunnableQuery> cases = testing::unrunnable_queries();
    cases.push_back({"a kind written with a capital", R"({"type":"Text","value":"x"})",
                     "Invalid query: unknown variant `Text`, expected one of `and`, `or`, `not`, `fieldMatch`, "
                     "`text`, `regex`"});
    cases.push_back({"no JSON", "request",
                     "Invalid query: parse error at line 1, column 1: syntax error while parsing value - invalid "
                     "literal; last read: 'r'"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::LogCapture capture({"search"}, spdlog::level::warn);
        const auto o = search(c.tree);
        ASSERT_TRUE(o.result);
        ASSERT_EQ(o.messages.size(), 1u);
        ASSERT_NE(o.error(), nullptr);
        EXPECT_EQ(o.error()->message, c.reason);
        EXPECT_EQ(warnings(capture), std::vector<std::string>{"search query error: " + c.reason});
    }
    // One level less than the limit still runs (an even count of nots is the text itself), and
    // so does a named group as JavaScript writes it.
    for (const std::string& tree : {testing::nested_nots(126), testing::kJavaScriptNamedGroup}) {
        const auto o = search(tree);
        ASSERT_NE(o.complete(), nullptr) << tree;
        EXPECT_EQ(o.complete()->total_matches, 2u) << tree;
    }
}

TEST_F(SearchTest, FailedSendEndsTheSearch) {
    add_source(numbered_lines(3000, always(true)));
    RecordingSink sink;
    int sends = 0;
    sink.before_send = [&sends](const types::SearchMessage&) -> base::Result<void> {
        if (++sends == 2) return base::make_error("channel gone");
        return {};
    };
    const auto o = search(text_query("needle"), 1, std::move(sink));
    ASSERT_FALSE(o.result);
    EXPECT_EQ(o.result.error().message, "channel gone");
    EXPECT_EQ(sends, 2);
    ASSERT_EQ(o.messages.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<types::SearchBatch>(o.messages[0]));
}

TEST_F(SearchTest, JsonSourceIsSearchedWithItsPrefix) {
    const auto s = add_source({"{\"level\":50,\"msg\":\"disk full\",\"status\":503}\n",
                               "{\"level\":30,\"msg\":\"started\",\"status\":200}\n", "not json at all\n"},
                              builtin("pino"));
    const struct {
        std::string query;
        std::vector<std::uint64_t> expected;
    } cases[] = {
        // The level's name is the app's reading of 50 and 30, not a word of the lines.
        {text_query("level=error"), {}},
        {text_query("info"), {}},
        {R"({"type":"fieldMatch","field":"level","op":"eq","value":"error"})", {s.seqs[0]}},
        {R"({"type":"fieldMatch","field":"status","op":"gte","value":"500"})", {s.seqs[0]}},
        {R"({"type":"fieldMatch","field":"level","op":"eq","value":"info"})", {s.seqs[1]}},
        {text_query("at all"), {s.seqs[2]}},
    };
    for (const auto& c : cases) {
        const auto o = search(c.query, 1);
        EXPECT_EQ(o.seqs(), c.expected) << c.query;
    }
}

// Words are what the entry's text holds, as grep sees it: the names the app gives the fields of a
// text line (logger, thread, level, host, process) are not words of it, while field comparisons
// still read them and the values stay words.
TEST_F(SearchTest, TextTermsReadTheEntrysOwnTextNotTheFieldNames) {
    const auto java = add_source(
        {"2015-10-18 18:01:47,978 INFO [main] org.apache.hadoop.mapreduce.v2.app.MRAppMaster: Created MRAppMaster "
         "for application appattempt_1445144423722_0020_000001\n",
         "2015-10-18 18:01:48,963 INFO [main] org.apache.hadoop.mapreduce.v2.app.MRAppMaster: Executing with tokens:\n",
         "2015-10-18 18:01:49,100 WARN [main] org.apache.hadoop.util.NativeCodeLoader: Unable to load native-hadoop "
         "library, using builtin-java classes; see the logger config\n",
         "2015-10-18 18:02:10,500 ERROR [RMCommunicator Allocator] org.apache.hadoop.mapreduce.v2.app.rm."
         "RMContainerAllocator: ERROR IN CONTACTING RM.\n"
         "java.net.ConnectException: Connection refused\n"
         "\tat java.lang.Thread.run(Thread.java:745)\n"},
        builtin("java_log"));
    const auto syslog = add_source({"Mar 15 10:22:31 web-1 sshd[2314]: Accepted publickey for deploy from 10.0.0.5 "
                                    "port 52144 ssh2\n",
                                    "Mar 15 10:22:35 web-1 kernel: [ 8812.1] oom-kill: killed process 4242 (java)\n",
                                    "Mar 15 10:22:40 web-1 CRON[9921]: (root) CMD (run-parts /etc/cron.hourly)\n"},
                                   builtin("syslog"));
    const auto field = [](const std::string& name, const std::string& op, const std::string& value) {
        return R"({"type":"fieldMatch","field":")" + name + R"(","op":")" + op + R"(","value":")" + value + "\"}";
    };
    const struct {
        std::string query;
        std::vector<std::uint64_t> expected;
    } cases[] = {
        {text_query("logger"), {java.seqs[2]}},
        // Only the stack frame holds the word.
        {text_query("thread"), {java.seqs[3]}},
        {text_query("body"), {}},
        {text_query("level"), {}},
        {text_query("message"), {}},
        {text_query("info"), {java.seqs[0], java.seqs[1]}},
        {text_query("process"), {syslog.seqs[1]}},
        {text_query("host"), {}},
        // Values are the line's own words.
        {text_query("mrappmaster"), {java.seqs[0], java.seqs[1]}},
        {text_query("web-1"), {syslog.seqs[0], syslog.seqs[1], syslog.seqs[2]}},
        {text_query("sshd"), {syslog.seqs[0]}},
        // Field comparisons read the names as before.
        {field("logger", "contains", "NativeCodeLoader"), {java.seqs[2]}},
        {field("thread", "eq", "main"), {java.seqs[0], java.seqs[1], java.seqs[2]}},
        {field("level", "eq", "error"), {java.seqs[3]}},
        {field("process", "eq", "kernel"), {syslog.seqs[1]}},
        {field("host", "eq", "web-1"), {syslog.seqs[0], syslog.seqs[1], syslog.seqs[2]}},
    };
    for (const auto& c : cases) {
        auto got = search(c.query, 1).seqs();
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.expected) << c.query;
    }
}

// Where the parse decodes a line, its values are words as the row shows them.
TEST_F(SearchTest, TextTermsFindDecodedJsonValues) {
    const auto s = add_source({R"({"level":"info","msg":"caf\u00e9 ouvert","path":"C:\\logs"})" "\n",
                               R"({"level":"warn","msg":"Übertragung langsam","node":"n1"})" "\n",
                               R"({"level":"error","msg":"\u001b[31mfa\u001b[0miled"})" "\n"},
                              builtin("json_generic"));
    const auto colour = add_source({"2024-03-15 10:22:33.789 ERROR com.example.PaymentClient - payment "
                                    "\x1b[31mfa\x1b[0miled\n"},
                                   builtin("java_log"));
    const struct {
        std::string query;
        std::vector<std::uint64_t> expected;
    } cases[] = {
        {text_query("café"), {s.seqs[0]}},
        {text_query("CAFÉ OUVERT"), {s.seqs[0]}},
        {text_query("C:\\\\logs"), {s.seqs[0]}},
        {text_query("übertragung"), {s.seqs[1]}},
        {text_query("failed"), {s.seqs[2], colour.seqs[0]}},
        // A JSON line spells its own keys.
        {text_query("msg"), {s.seqs[0], s.seqs[1], s.seqs[2]}},
        {text_query("node"), {s.seqs[1]}},
        {text_query("message"), {}},
        // A text line's message without its colour codes, as the row shows it.
        {text_query("payment failed"), {colour.seqs[0]}},
    };
    for (const auto& c : cases) {
        auto got = search(c.query, 1).seqs();
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.expected) << c.query;
    }
}

TEST_F(SearchTest, ChannelSinkSendsJson) {
    add_source(numbered_lines(3, [](std::size_t i) { return i == 2; }));
    auto channel = std::make_shared<runtime::RecordingChannel>();
    ASSERT_TRUE(search_with(text_query("needle"), search::sink::ChannelSink(channel), 1));
    const std::vector<std::string> expected = {
        types::to_json(types::SearchMessage(types::SearchBatch({2}, 3))),
        types::to_json(types::SearchMessage(types::SearchComplete(1, 3))),
    };
    EXPECT_EQ(channel->messages(), expected);

    channel->close("window closed");
    const auto failed = search_with(text_query("needle"), search::sink::ChannelSink(channel), 1);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "window closed");
}

TEST_F(SearchTest, QueueSinkDeliversAndFailsOnceTheReaderIsGone) {
    add_source(numbered_lines(3, [](std::size_t i) { return i == 0; }));
    {
        auto [sender, receiver] = search::sink::SearchMessageQueue::create();
        ASSERT_TRUE(search_with(text_query("needle"), search::sink::QueueSink(std::move(sender)), 1));
        // The sink is gone with the search, so the stream ends after the messages.
        auto drain = [&receiver]() -> asio::awaitable<std::vector<types::SearchMessage>> {
            std::vector<types::SearchMessage> out;
            while (auto m = co_await receiver.next()) out.push_back(std::move(*m));
            co_return out;
        };
        const auto got = wait(drain());
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(std::get<types::SearchBatch>(got[0]).seqs, (std::vector<std::uint64_t>{0}));
        EXPECT_TRUE(std::holds_alternative<types::SearchComplete>(got[1]));
    }
    auto [sender, receiver] = search::sink::SearchMessageQueue::create();
    { auto dropped = std::move(receiver); }
    const auto failed = search_with(text_query("needle"), search::sink::QueueSink(std::move(sender)), 1);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "channel closed");
}

}  // namespace
}  // namespace trawlex::search_test
