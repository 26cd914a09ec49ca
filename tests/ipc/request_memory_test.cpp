// What a large answer costs the app: its rows are read back and written a piece at a time, and
// the heap they took is freed once they are sent. Lines are checked as they come
// and then dropped, so that the test's own copy of the answer never counts.

#include "server_fixture.hpp"

#include "base/malloc_tuning.hpp"
#include "ipc/request_handler.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <fmt/format.h>

#include <cstdlib>  // defines __GLIBC__ on glibc
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <functional>

namespace trawlex::ipc_test {
namespace {

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
constexpr bool kGlibcHeap = true;
#else
constexpr bool kGlibcHeap = false;
#endif

constexpr std::size_t kEntries = 300'000;
constexpr long kMiB = 1 << 20;
// Well under what the tail's rows take when all are read at once (some 40 MiB), and so under what
// an answer that held on to its rows would keep.
constexpr long kPeakBound = 12 * kMiB;
constexpr long kKeptBound = 8 * kMiB;

// The heap in use, over every arena. What an answer keeps is what it leaves of this, which the
// process's resident size would not tell: there the free heap that earlier tests of the same
// process fragmented stays, whatever the answer gives back.
long heap_in_use() {
#if defined(__GLIBC__)
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<long>(info.uordblks + info.hblkhd);
#else
    return 0;
#endif
}

// Every 1000th entry is marked, for a query with 400 entries around each match.
constexpr std::size_t kEvery = 1000, kMatches = kEntries / kEvery, kContext = 400;
std::string message_of(std::size_t i) {
    return fmt::format("entry {} of a large source{}", i, i % kEvery == kEvery - 1 ? ", marked" : "");
}

std::string display_row(std::size_t i, const base::Uuid& source) {
    return fmt::format(R"({{"seq":{},"timestampMs":{},"level":"Info","message":"{}","sourceId":"{}"}})", i, 1000 + i,
                       message_of(i), source.to_string());
}

// Compares each line with the answer expected at its place as it arrives, keeps none, and notes
// the most heap in use while the answer is written.
class CheckingWriter final : public ResponseWriter {
public:
    CheckingWriter(std::function<std::string(std::size_t)> expected, std::size_t count)
        : expected_(std::move(expected)), count_(count), base_(heap_in_use()) {}

    asio::awaitable<base::Result<void>> write_line(std::string lines) override {
        // Heap use stays the same over one piece's lines; sampling spares a walk of the heap a line.
        if (writes_++ % 64 == 0) peak_ = std::max(peak_, heap_in_use() - base_);
        for (std::size_t from = 0; from < lines.size();) {
            const std::size_t feed = lines.find('\n', from);
            const std::string_view line(lines.data() + from, (feed == std::string::npos ? lines.size() : feed) - from);
            if (seen_ < count_ && line != expected_(seen_) && mismatches_++ == 0) {
                first_mismatch_ = fmt::format("line {}: {} instead of {}", seen_, line, expected_(seen_));
            }
            ++seen_;
            from = feed == std::string::npos ? lines.size() : feed + 1;
        }
        co_return base::Result<void>{};
    }

    std::size_t seen() const { return seen_; }
    std::size_t mismatches() const { return mismatches_; }
    const std::string& first_mismatch() const { return first_mismatch_; }
    long peak_growth() const { return peak_; }

private:
    std::function<std::string(std::size_t)> expected_;
    std::size_t count_;
    long base_;
    long peak_ = 0;
    std::size_t writes_ = 0;
    std::size_t seen_ = 0;
    std::size_t mismatches_ = 0;
    std::string first_mismatch_;
};

struct LargeAnswer {
    std::string name;
    CliRequest request;
    std::size_t lines;  // done line included
    std::function<std::string(std::size_t)> expected;
};

class LargeAnswerTest : public ServerTest {
protected:
    // The allocator as the app sets it up: each thread of its own arena would keep an arena's
    // free top resident, which no trim gives back.
    static void SetUpTestSuite() { base::limit_malloc_arenas(); }

    // `count` lines, each its own message, written at once and indexed as one batch.
    void push_numbered(Source& s, std::size_t count) {
        std::string content;
        std::vector<types::IndexEntry> batch;
        batch.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::string line = message_of(i) + "\n";
            types::IndexEntry e;
            e.source_id = s.id;
            e.start_offset = s.size + content.size();
            e.end_offset = e.start_offset + line.size();
            e.seq = next_seq++;
            e.timestamp_ms = static_cast<std::int64_t>(1000 + e.seq);
            e.level = types::LogLevel::Info;
            e.signature = types::signature(message_of(i));
            content += line;
            batch.push_back(e);
        }
        std::ofstream(s.path, std::ios::binary | std::ios::app) << content;
        s.size += content.size();
        shared->lock()->push_batch(batch);
    }

    void answer(const CliRequest& request, ResponseWriter& out) {
        CliHandler handler(shared, runtime.pool());
        auto served = asio::co_spawn(runtime.io(), handler.handle(request, out), asio::use_future);
        ASSERT_EQ(served.wait_for(std::chrono::seconds(120)), std::future_status::ready);
        ASSERT_TRUE(served.get().ok());
    }
};

TEST_F(LargeAnswerTest, RowsAreWrittenInPiecesAndTheirHeapIsGivenBack) {
    if (!kGlibcHeap) GTEST_SKIP() << "measures glibc's own allocator";
    auto s = add_source("large");
    push_numbered(s, kEntries);
    const base::Uuid id = s.id;

    TailRequest tail;
    tail.source_id = id.to_string();
    tail.last = kEntries;
    auto tail_line = [id](std::size_t i) {
        if (i == kEntries) return fmt::format(R"({{"type":"done","total_matches":{0},"lines_scanned":{0}}})", kEntries);
        return fmt::format(
            R"({{"type":"entry","seq":{},"timestamp_ms":{},"level":"Info","message":"{}","source_id":"{}"}})", i,
            1000 + i, message_of(i), id.to_string());
    };

    // The marked entries, with kContext entries on either side.
    QueryRequest query;
    query.query = R"({"type":"text","value":"marked"})";
    query.context = kContext;
    auto context_line = [id](std::size_t k) {
        if (k == kMatches) {
            return fmt::format(R"({{"type":"done","total_matches":{},"lines_scanned":{}}})", kMatches, kEntries);
        }
        const std::size_t match = k * kEvery + kEvery - 1;
        auto rows = [&](std::size_t from, std::size_t to) {
            std::string out;
            for (std::size_t i = from; i < to; ++i) out += (i > from ? "," : "") + display_row(i, id);
            return out;
        };
        return fmt::format(R"({{"type":"context","match_seq":{},"before":[{}],"after":[{}]}})", match,
                           rows(match - kContext, match), rows(match + 1, std::min(kEntries, match + 1 + kContext)));
    };

    const std::vector<LargeAnswer> cases = {
        {"query with context", CliRequest(query), kMatches + 1, context_line},
        {"tail of every entry", CliRequest(tail), kEntries + 1, tail_line},
    };
    // Smaller answers of each kind first, so that the threads they start and what any answer sets
    // up once are there before the measures.
    TailRequest shorter_tail = tail;
    shorter_tail.last = 40'000;
    QueryRequest fewer_matches = query;
    fewer_matches.limit = 10;
    for (const CliRequest& warm_up : {CliRequest(shorter_tail), CliRequest(fewer_matches)}) {
        CheckingWriter ignored([](std::size_t) { return std::string(); }, 0);
        answer(warm_up, ignored);
    }
    for (const LargeAnswer& c : cases) {
        SCOPED_TRACE(c.name);
        const long before = heap_in_use();
        long kept = 0;
        {
            CheckingWriter out(c.expected, c.lines);
            answer(c.request, out);
            kept = heap_in_use() - before;
            EXPECT_EQ(out.seen(), c.lines);
            EXPECT_EQ(out.mismatches(), 0u) << out.first_mismatch();
            EXPECT_LT(out.peak_growth(), kPeakBound) << "MiB in use while answering: " << out.peak_growth() / kMiB;
        }
        EXPECT_LT(kept, kKeptBound) << "MiB still in use after the answer: " << kept / kMiB;
    }
}

}  // namespace
}  // namespace trawlex::ipc_test
