#include "search/search_engine.hpp"

#include "base/log.hpp"
#include "runtime/merged_queue.hpp"
#include "runtime/run_blocking.hpp"
#include "search/plan.hpp"
#include "search/scan_chunk.hpp"

#include <asio/this_coro.hpp>
#include <fmt/format.h>

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trawlex::search::engine {

namespace {

constexpr std::size_t kMaxWorkers = 8;
constexpr std::size_t kFallbackWorkers = 4;
constexpr std::size_t kReportQueueCapacity = 64;

using ReportQueue = runtime::MergedQueue<ChunkReport>;

// Everything one chunk job owns; the plan is shared by all chunks of the search.
struct ChunkJob {
    ChunkJob(std::shared_ptr<const Plan> p, const SourcePlan& s, std::size_t b, std::size_t c,
             matcher::CompiledMatcher m, CancelFlag flag, ReportQueue::Producer out)
        : plan(std::move(p)), source(s), begin(b), count(c), matcher(std::move(m)), cancel(std::move(flag)),
          producer(std::move(out)) {}

    void run() {
        const ReportFn report = [this](ChunkReport r) { return producer.push(std::move(r)); };
        const ChunkItems items(plan->entries, std::span<const std::uint32_t>(source.positions).subspan(begin, count));
        matcher.bind_format(source.format.get());
        scan_chunk(source.path, items, source.format.get(), matcher, *cancel, report);
        producer.close();
    }

    std::shared_ptr<const Plan> plan;
    const SourcePlan& source;  // inside *plan
    std::size_t begin;
    std::size_t count;
    matcher::CompiledMatcher matcher;
    CancelFlag cancel;
    ReportQueue::Producer producer;
};

struct Prepared {
    std::shared_ptr<const Plan> plan;
    std::vector<matcher::CompiledMatcher> copies;  // never empty
};

std::size_t chunk_size(std::size_t items, std::size_t workers) { return std::max<std::size_t>(items / workers, 1); }

std::size_t chunk_count(const Plan& plan, std::size_t workers) {
    std::size_t count = 0;
    for (const SourcePlan& source : plan.sources) {
        const std::size_t n = source.positions.size();
        const std::size_t c = chunk_size(n, workers);
        count += (n + c - 1) / c;
    }
    return count;
}

// The matcher itself and count - 1 copies with their own expressions (at least the matcher).
std::vector<matcher::CompiledMatcher> worker_copies(matcher::CompiledMatcher matcher, std::size_t count) {
    std::vector<matcher::CompiledMatcher> copies;
    copies.reserve(std::max<std::size_t>(count, 1));
    copies.push_back(std::move(matcher));
    while (copies.size() < count) {
        matcher::CompiledMatcher copy = copies.front().clone_with_own_expressions();
        copies.push_back(std::move(copy));
    }
    return copies;
}

}  // namespace

std::size_t default_worker_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return kFallbackWorkers;
    const int count = CPU_COUNT(&set);
    if (count <= 0) return kFallbackWorkers;
    return std::min<std::size_t>(static_cast<std::size_t>(count), kMaxWorkers);
}

asio::awaitable<base::Result<void>> SearchEngine::run_with(storage::SearchSnapshot snapshot,
                                                           matcher::CompiledMatcher matcher, CancelFlag cancel,
                                                           const Send& send) {
    // Planning walks every entry and the copies compile every expression again: keep both off
    // the io_context's threads. The job owns the snapshot, so a search torn down meanwhile
    // leaves it nothing dangling.
    auto prepare = [snapshot = std::move(snapshot), matcher = std::move(matcher), workers = workers_]() mutable {
        Prepared prepared;
        prepared.plan = std::make_shared<const Plan>(plan_by_source(snapshot));
        prepared.copies = worker_copies(std::move(matcher), std::min(workers, chunk_count(*prepared.plan, workers)));
        return prepared;
    };
    Prepared prepared = co_await runtime::run_blocking(pool_, std::move(prepare));
    const std::shared_ptr<const Plan>& plan = prepared.plan;
    const std::vector<matcher::CompiledMatcher>& copies = prepared.copies;

    const auto executor = co_await asio::this_coro::executor;
    const std::shared_ptr<ReportQueue> queue = ReportQueue::create(executor, kReportQueueCapacity);
    // Every producer exists before the first read, so the stream cannot end early.
    std::size_t index = 0;
    for (const SourcePlan& source : plan->sources) {
        const std::size_t n = source.positions.size();
        const std::size_t chunk = chunk_size(n, workers_);
        for (std::size_t begin = 0; begin < n; begin += chunk, ++index) {
            // Chunks beyond the worker count share a copy: slower only while they run at once.
            auto job = std::make_shared<ChunkJob>(plan, source, begin, std::min(chunk, n - begin),
                                                  copies[index % copies.size()].clone(), cancel,
                                                  queue->make_producer());
            pool_.submit([job] { job->run(); });
        }
    }

    std::uint64_t total_lines = 0;
    std::uint64_t total_matches = 0;
    // A file that is there but could not be read leaves the result short: the search says so at
    // its end. One that is gone has no lines left to find, as its rows read empty.
    std::optional<std::string> read_error;
    for (;;) {
        std::optional<ChunkReport> report = co_await queue->next();
        if (!report) break;
        if (auto* batch = std::get_if<ChunkBatch>(&*report)) {
            total_lines += batch->lines;
            total_matches += batch->seqs.size();
            types::SearchMessage message(types::SearchBatch(std::move(batch->seqs), total_lines));
            auto sent = send(std::move(message));
            if (!sent) {
                queue->close();
                co_return sent;
            }
        } else if (std::holds_alternative<ChunkCancelled>(*report)) {
            queue->close();
            types::SearchMessage message(types::SearchCancelled{});
            co_return send(std::move(message));
        } else {
            const ChunkError& error = std::get<ChunkError>(*report);
            base::log::get("search")->warn("search scan error: {}", error.message);
            if (!read_error && error.error_number != ENOENT) read_error = error.message;
        }
    }
    if (read_error) {
        types::SearchMessage message(types::SearchError(fmt::format("search could not read a file: {}", *read_error)));
        co_return send(std::move(message));
    }
    types::SearchMessage message(types::SearchComplete(total_matches, total_lines));
    co_return send(std::move(message));
}

}  // namespace trawlex::search::engine
