// A stream's records indexed in pieces against the same records indexed line by line: the same
// entries (ranges, seqs, signatures, levels, times) and the same entry left pending, wherever the
// piece edges fall among folded lines.

#include "ingest/line_pieces.hpp"

#include "line_generators.hpp"
#include "text/timestamp_layout.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/gate.hpp"
#include "runtime/runtime.hpp"
#include "support/eventually.hpp"
#include "support/builtin_format.hpp"
#include "types/timestamp.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <fmt/format.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

namespace trawlex::ingest {
namespace {

// The two members run in parallel: offsets[i] is the byte where lines[i] starts, counted from the
// start of the stream.
struct Records {
    LineBatch lines;
    std::vector<std::uint64_t> offsets;
};

// Each line stored as a stream stores it, with its "\n", one after the other.
Records records_of(const std::vector<std::string>& lines) {
    Records r;
    std::uint64_t at = 0;
    for (const auto& line : lines) {
        r.offsets.push_back(at);
        r.lines.add(line + "\n");
        // The + 1 is the "\n": "ab" and "cde" get the offsets 0 and 3, and a line after them would
        // start at 7.
        at += line.size() + 1;
    }
    return r;
}

// Generated lines with what folds into the entry before them: traces, frames, code frames.
std::vector<std::string> with_folds(const char* generator, std::size_t count) {
    std::vector<std::string> lines;
    for (const auto& line : bench::generate_lines(generator, count, 5)) {
        lines.push_back(line);
        switch (lines.size() % 5) {
            case 1: lines.insert(lines.end(), {"java.lang.IllegalStateException: boom", "at com.example.Foo.bar(Foo.java:12)"}); break;
            case 2: lines.insert(lines.end(), {"12 | const x = 1;", "|   ^^^"}); break;
            case 3:
                for (int i = 0; i < 30; ++i) lines.push_back(fmt::format("at com.example.Deep.f{}(Deep.java:{})", i, i));
                break;
            default: break;
        }
    }
    return lines;
}

// The two times bracket the whole run, so that difference() can recognise an entry time taken from
// the clock while it lasted.
struct Indexed {
    std::vector<types::IndexEntry> entries;
    std::int64_t started_ms = 0;
    std::int64_t ended_ms = 0;
};

// The first `head` records line by line (they detect the format), the rest line by line or in
// `pieces` pieces per call of `per_call` records, then the end of the pass.
Indexed index_records(const Records& r, std::size_t head, std::size_t pieces, std::size_t per_call,
                      runtime::BlockingPool& pool) {
    Indexed out;
    out.started_ms = types::Timestamp::now().to_millis();
    // A fresh id for each run, so entries of two runs never share a source id and difference()
    // does not compare it.
    const base::Uuid id = base::Uuid::random_v4();
    auto counter = std::make_shared<SeqCounter>(0);
    LineIndexer indexer(id, counter);
    LineIndexOutput o;
    for (std::size_t i = 0; i < head; ++i) indexer.push_line(r.offsets[i], r.lines[i], std::nullopt, std::nullopt, o);
    // per_call must be above 0, or the loop would not advance. With a head of 20, 250 records and
    // a per_call of 100, the calls take [20, 120), [120, 220) and [220, 250). Indexer, counter and
    // output are the same for all of them, so an entry can stay open from one call to the next.
    for (std::size_t from = head; from < r.offsets.size(); from += per_call) {
        const std::size_t to = std::min(r.offsets.size(), from + per_call);
        if (pieces == 0) {
            for (std::size_t i = from; i < to; ++i) indexer.push_line(r.offsets[i], r.lines[i], std::nullopt, std::nullopt, o);
            continue;
        }
        auto part = std::make_shared<LinePieceInput>();
        for (std::size_t i = from; i < to; ++i) part->lines.add(r.lines[i]);
        // These stay offsets into the stream, not into the part, so the ranges can be compared
        // with those of the line-by-line run.
        part->offsets.assign(r.offsets.begin() + static_cast<std::ptrdiff_t>(from),
                             r.offsets.begin() + static_cast<std::ptrdiff_t>(to));
        // A new context for each call, because one whose run() has run out of work is stopped and
        // would need a restart(). run() returns once the coroutine has ended, so the next call
        // finds the indexer and the output settled.
        asio::io_context io;
        asio::co_spawn(io, index_lines_in_pieces(indexer, *counter, std::move(part), pieces, pool, o), asio::detached);
        io.run();
    }
    // Releases the entry still held back; without this a difference in the pending entry would go
    // unnoticed.
    indexer.finish(o);
    out.entries = std::move(o.entries);
    out.ended_ms = types::Timestamp::now().to_millis();
    return out;
}

// Returns an empty string when the runs agree, else the first mismatch. Shared positions are
// compared before the counts, so a lost entry shows where it was lost. The text names only ranges
// and seqs: if both sides read alike, the signature, level or time differs.
std::string difference(const Indexed& a, const Indexed& b) {
    // Times taken from the clock cannot match exactly between runs. If a lasted from 1000 to 1005
    // and b from 1010 to 1020, 1003 against 1012 passes, while 1003 against 1007 fails.
    const auto stamped_now = [](std::int64_t ts, const Indexed& x) { return ts >= x.started_ms && ts <= x.ended_ms; };
    for (std::size_t i = 0; i < std::min(a.entries.size(), b.entries.size()); ++i) {
        const auto& x = a.entries[i];
        const auto& y = b.entries[i];
        const bool same_time = x.timestamp_ms == y.timestamp_ms || (stamped_now(x.timestamp_ms, a) && stamped_now(y.timestamp_ms, b));
        if (x.start_offset != y.start_offset || x.end_offset != y.end_offset || x.seq != y.seq ||
            x.signature != y.signature || x.level != y.level || !same_time) {
            return fmt::format("entry {}: [{}, {}) seq {} against [{}, {}) seq {}", i, x.start_offset, x.end_offset, x.seq,
                               y.start_offset, y.end_offset, y.seq);
        }
    }
    if (a.entries.size() != b.entries.size()) return fmt::format("{} entries against {}", a.entries.size(), b.entries.size());
    return {};
}

// The parameter names a generator. Instantiated suites carry the prefix "Generators/", so the
// plain TESTs below can use the same suite name without clashing with this fixture.
class LinesInPieces : public ::testing::TestWithParam<const char*> {};

TEST_P(LinesInPieces, GiveWhatOneIndexerGives) {
    runtime::BlockingPool pool;
    const Records r = records_of(with_folds(GetParam(), 400));
    // 0 pieces selects the line-by-line path. The runs below keep the same head of 20, so only the
    // cutting of the rest varies.
    const Indexed reference = index_records(r, 20, 0, r.offsets.size(), pool);
    // Two runs that both gave next to nothing would agree as well, so the reference must hold
    // enough entries to mean something.
    ASSERT_GT(reference.entries.size(), 300u);
    // The first pair spells out its type because the bare braces after it give nothing to deduce
    // from. A per_call beyond the records left makes a single call.
    for (const auto& [pieces, per_call] : {std::pair<std::size_t, std::size_t>{2, 5000}, {3, 777}, {8, 2048}, {16, 100}}) {
        SCOPED_TRACE(fmt::format("{} pieces of calls of {} records", pieces, per_call));
        EXPECT_EQ(difference(reference, index_records(r, 20, pieces, per_call, pool)), "");
    }
}

// GoogleTest takes only letters, digits and underscores in these names, so a generator added here
// must keep to them.
INSTANTIATE_TEST_SUITE_P(Generators, LinesInPieces,
                         ::testing::Values("java_log", "plaintext", "logfmt", "json_generic", "syslog"),
                         [](const auto& info) { return std::string(info.param); });

// One entry whose lines fill whole pieces: each piece passes all its lines on to the join.
TEST(LinesInPieces, AnEntryLongerThanAPieceFoldsAsOneIndexerFolds) {
    runtime::BlockingPool pool;
    std::vector<std::string> lines = bench::generate_lines("java_log", 30, 3);
    for (int i = 0; i < 3000; ++i) lines.push_back(fmt::format("at f{}(A.java:{})", i, i));
    for (const auto& line : bench::generate_lines("java_log", 30, 4)) lines.push_back(line);
    const Records r = records_of(lines);
    const Indexed reference = index_records(r, 20, 0, r.offsets.size(), pool);
    EXPECT_EQ(difference(reference, index_records(r, 20, 8, r.offsets.size(), pool)), "");
}

// All but input are borrowed pointers to locals of the test, which must stay alive until done is
// set.
struct AwaitedRun {
    LineIndexer* indexer;
    SeqCounter* counter;
    std::shared_ptr<const LinePieceInput> input;
    runtime::BlockingPool* pool;
    LineIndexOutput* out;
    std::atomic<bool>* started;
    std::promise<void>* done;
};

// Takes run by value so that the coroutine frame holds it; a reference to the caller's temporary
// would dangle. done is set after the awaited call returns, so a test that has seen it may read
// the output.
asio::awaitable<void> index_awaited(AwaitedRun run) {
    run.started->store(true);
    co_await index_lines_in_pieces(*run.indexer, *run.counter, std::move(run.input), 4, *run.pool, *run.out);
    run.done->set_value();
}

// The pieces are awaited: while the pool has not run them, the runtime's one worker does other
// work, as a command would.
TEST(LinesInPieces, TheRuntimeWorkerIsFreeWhileThePiecesRun) {
    runtime::BlockingPool pool(1);
    trawlex::testing::Gate gate;
    // The pool's one thread waits at the gate, and the pieces behind it.
    pool.submit([&gate] { gate.pass(); });
    // Without this wait the pool's thread might not have reached the gate yet when the test goes
    // on.
    ASSERT_TRUE(gate.wait_inside(1));

    const Records r = records_of(bench::generate_lines("json_generic", 4000, 7));
    // With 0 pieces this run stays off the pool; with any it would wait forever for the thread
    // held at the gate.
    const Indexed reference = index_records(r, 20, 0, r.offsets.size(), pool);
    auto counter = std::make_shared<SeqCounter>(0);
    LineIndexer indexer(base::Uuid::random_v4(), counter);
    LineIndexOutput o;
    for (std::size_t i = 0; i < 20; ++i) indexer.push_line(r.offsets[i], r.lines[i], std::nullopt, std::nullopt, o);
    ASSERT_TRUE(indexer.format());
    auto input = std::make_shared<LinePieceInput>();
    for (std::size_t i = 20; i < r.offsets.size(); ++i) input->lines.add(r.lines[i]);
    input->offsets.assign(r.offsets.begin() + 20, r.offsets.end());

    runtime::Runtime rt(1);
    std::atomic<bool> started{false};
    std::promise<void> done;
    rt.spawn_detached(index_awaited(AwaitedRun{&indexer, counter.get(), std::move(input), &pool, &o, &started, &done}));
    // The worker must be inside the coroutine before the probe is posted, or the probe could run
    // first and prove nothing.
    ASSERT_TRUE(trawlex::testing::eventually([&] { return started.load(); }));
    std::promise<void> answered;
    // With one worker, this handler runs only after the coroutine has suspended and given the
    // thread back. If it blocked instead, the closed gate would keep it there and the 10 seconds
    // would run out.
    asio::post(rt.io(), [&answered] { answered.set_value(); });
    const bool free = answered.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    gate.open();
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(free);

    indexer.finish(o);
    EXPECT_EQ(o.entries.size(), reference.entries.size());
    // started, done and answered are declared after rt and so destroyed before it; joining here
    // ends the worker while they still exist.
    rt.stop_and_join();
}

// The pieces' own indexers read times without a year against the stream's reference.
TEST(LinesInPieces, ReadYearlessTimesAgainstTheStreamsReference) {
    runtime::BlockingPool pool;
    std::vector<std::string> lines;
    for (int i = 0; i < 40; ++i) lines.push_back(fmt::format("Dec 31 23:{:02}:00 web-1 cron[7]: run {}", i, i));
    const Records r = records_of(lines);
    auto counter = std::make_shared<SeqCounter>(0);
    // The format is given, so no head is needed for detection and all 40 lines go through the
    // pieces. December 31 of 2025 would lie after the reference of 2025-01-02, so the lines belong
    // to 2024: run 7 must read as 2024-12-31T23:07:00Z.
    LineIndexer indexer(base::Uuid::random_v4(), counter, std::nullopt, testing::builtin("syslog"),
                        parser::parse_rfc3339("2025-01-02T08:00:00Z"));
    LineIndexOutput out;
    auto input = std::make_shared<LinePieceInput>();
    input->lines = r.lines;
    input->offsets = r.offsets;
    asio::io_context io;
    asio::co_spawn(io, index_lines_in_pieces(indexer, *counter, std::move(input), 4, pool, out), asio::detached);
    io.run();
    indexer.finish(out);
    ASSERT_EQ(out.entries.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto expected = parser::parse_rfc3339(fmt::format("2024-12-31T23:{:02}:00Z", i));
        EXPECT_EQ(out.entries[i].timestamp_ms, expected->to_millis());
    }
}

}  // namespace
}  // namespace trawlex::ingest
