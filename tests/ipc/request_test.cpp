/*
 * Tests the answers to the sources, tail and histogram requests, and what happens when an answer
 * cannot be written. Most tests index lines through the fixture, start the server and compare the
 * parsed lines that come back over the socket. The last one leaves the socket out and runs
 * CliHandler on the runtime with a writer that fails on purpose, as that shows exactly where the
 * handler stops.
 */
#include "server_fixture.hpp"

#include "entries/read_open.hpp"
#include "ipc/request_handler.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <cerrno>

namespace trawlex::ipc_test {
namespace {

// With `last` unset the server picks the count, which the tail test below shows to be 100.
std::string tail_line(const std::string& id, std::optional<std::uint64_t> last = std::nullopt) {
    TailRequest tail;
    tail.source_id = id;
    tail.last = last;
    return request_line(CliRequest(tail));
}

std::vector<std::uint64_t> entry_seqs(const std::vector<CliResponse>& lines) {
    std::vector<std::uint64_t> out;
    for (const auto& line : lines) {
        if (const auto* e = std::get_if<EntryResponse>(&line)) out.push_back(e->entry.seq);
    }
    return out;
}

TEST_F(ServerTest, SourcesListsEveryCatalogSourceWithItsCount) {
    auto a = add_source("a");
    auto b = add_source("b");
    push(a, "one");
    push(a, "two");
    start();
    // Written by hand to carry a key the request does not know, which must be ignored rather than
    // refused.
    auto answer = ask("{\"cmd\":\"sources\",\"extra\":[1,2]}\n");
    ASSERT_EQ(answer.size(), 2u);
    auto listed = std::get<SourcesResponse>(answer[0]).sources;
    ASSERT_EQ(listed.size(), 2u);
    // Matched by id, so the test does not depend on the order in which sources are listed.
    for (const auto& info : listed) {
        if (info.id == a.id) {
            EXPECT_EQ(info, (types::SourceInfo{a.id, "a", "file", "active", 2}));
        } else {
            EXPECT_EQ(info, (types::SourceInfo{b.id, "b", "file", "active", 0}));
        }
    }
    EXPECT_EQ(answer[1], done(0, 0));
}

TEST_F(ServerTest, TailSendsTheNewestEntriesOldestFirst) {
    auto s = add_source("app");
    auto other = add_source("other");
    std::vector<std::uint64_t> seqs;
    // The noise takes every other sequence number, so the lines of `s` get 0, 2, 4 and so on.
    // Timestamps fall as the numbers rise, so a tail ordered by time would pick the wrong end.
    for (int i = 0; i < 150; ++i) {
        seqs.push_back(push(s, "line " + std::to_string(i), 1000 - i));  // older timestamps appended later
        push(other, "noise");
    }
    start();

    // 100 of the 150 entries plus the done line make 101. The first is number 50, with timestamp
    // 1000 - 50 = 950.
    auto answer = ask(tail_line(s.id.to_string()));
    ASSERT_EQ(answer.size(), 101u);
    EXPECT_EQ(entry_seqs(answer), std::vector<std::uint64_t>(seqs.begin() + 50, seqs.end()));
    EXPECT_EQ(answer.back(), done(100, 100));
    const auto& first = std::get<EntryResponse>(answer[0]).entry;
    EXPECT_EQ(first.message, "line 50");
    EXPECT_EQ(first.timestamp_ms, 950);
    EXPECT_EQ(first.source_id, s.id);

    // Upper-case and braced UUID forms name the same source.
    std::string upper = s.id.to_string();
    // toupper is undefined for negative values other than EOF, hence the cast through unsigned
    // char.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto three = ask(tail_line("{" + upper + "}", 3));
    EXPECT_EQ(entry_seqs(three), std::vector<std::uint64_t>(seqs.end() - 3, seqs.end()));
    EXPECT_EQ(three.back(), done(3, 3));
}

TEST_F(ServerTest, TailEdgeCases) {
    auto s = add_source("app");
    push(s, "only");
    start();
    EXPECT_EQ(ask(tail_line(s.id.to_string(), 0)), std::vector<CliResponse>{done(0, 0)});
    // A well-formed id that no source has is an empty tail, not an error; the malformed one below
    // is refused and repeated as it was sent, trailing space included.
    EXPECT_EQ(ask(tail_line(base::Uuid::random_v4().to_string())), std::vector<CliResponse>{done(0, 0)});
    EXPECT_EQ(ask(tail_line("not a uuid ")), std::vector<CliResponse>{error_line("invalid source id: not a uuid ")});
    EXPECT_EQ(ask("{\"cmd\":\"tail\",\"last\":5}\n"),
              std::vector<CliResponse>{error_line("bad request: missing field `source_id`")});
}

TEST_F(ServerTest, TailCountsWhatItTookEvenWhenTheFileIsGone) {
    auto s = add_source("app");
    push(s, "a");
    push(s, "b");
    // Removed after indexing, so the index still holds both entries and done counts them.
    std::filesystem::remove(s.path);
    start();
    auto answer = ask(tail_line(s.id.to_string()));
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer.back(), done(2, 2));
}

TEST_F(ServerTest, TailThatCanOpenNoFileAnswersAnError) {
    auto s = add_source("app");
    push(s, "a");
    start();
    // Unlike a file that is gone, one that cannot be opened for want of descriptors turns the
    // whole answer into an error.
    const entries::ReadBackOpenFailure failure(s.path.string(), EMFILE);
    EXPECT_EQ(ask(tail_line(s.id.to_string())),
              std::vector<CliResponse>{
                  error_line("could not open the files of these entries: Too many open files (os error 24)")});
}

TEST_F(ServerTest, Histogram) {
    start();
    auto histogram_line = [](std::optional<std::uint64_t> n) {
        HistogramRequest request;
        request.bucket_count = n;
        return request_line(CliRequest(request));
    };
    // An empty view has no buckets, whatever the count.
    EXPECT_EQ(ask(histogram_line(std::nullopt)), (std::vector<CliResponse>{HistogramResponse{}, done(0, 0)}));

    auto s = add_source("app");
    push(s, "a", 1000, types::LogLevel::Error);
    push(s, "b", 2000, types::LogLevel::Info);
    auto fifty = ask(histogram_line(std::nullopt));
    ASSERT_EQ(fifty.size(), 2u);
    // 50 is the count used when the request gives none, even with just two entries.
    EXPECT_EQ(std::get<HistogramResponse>(fifty[0]).buckets.size(), 50u);
    EXPECT_EQ(fifty[1], done(0, 0));
    EXPECT_EQ(ask(histogram_line(0)), (std::vector<CliResponse>{HistogramResponse{}, done(0, 0)}));
    // The largest count served; one more is refused below.
    EXPECT_EQ(std::get<HistogramResponse>(ask(histogram_line(10000))[0]).buckets.size(), 10000u);
    EXPECT_EQ(ask(histogram_line(10001)),
              std::vector<CliResponse>{error_line("bucket count must be at most 10000")});
}

// Records lines and fails the write numbered `fail_at` (from 0) and any after it.
class RecordingWriter final : public ResponseWriter {
public:
    explicit RecordingWriter(std::size_t fail_at) : fail_at_(fail_at) {}
    asio::awaitable<base::Result<void>> write_line(std::string line) override {
        // Counted before the check, so a refused write shows up here but not in `lines`.
        ++attempts;
        // A refused line is not stored, so the size stays at `fail_at_` and later writes fail too.
        if (lines.size() >= fail_at_) co_return base::make_error("Broken pipe");
        lines.push_back(std::move(line));
        co_return base::Result<void>{};
    }
    std::vector<std::string> lines;
    std::size_t attempts = 0;

private:
    std::size_t fail_at_;
};

TEST_F(ServerTest, FirstFailedWriteEndsTheAnswer) {
    auto s = add_source("app");
    for (int i = 0; i < 5; ++i) push(s, "line");
    CliHandler handler(shared, runtime.pool());
    RecordingWriter writer(2);
    TailRequest tail;
    tail.source_id = s.id.to_string();
    // The coroutine uses `handler` and `writer` from this frame, so the test waits for it to
    // finish, with a bound in case it hangs.
    auto served = asio::co_spawn(runtime.io(), handler.handle(CliRequest(tail), writer), asio::use_future);
    ASSERT_EQ(served.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto result = served.get();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "Broken pipe");
    EXPECT_EQ(writer.lines.size(), 2u);
    // Writes 0 and 1 are kept and the third is refused. A higher count would mean the handler went
    // on after the failure.
    EXPECT_EQ(writer.attempts, 3u);
}

}  // namespace
}  // namespace trawlex::ipc_test
