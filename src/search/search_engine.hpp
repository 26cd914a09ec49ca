#pragma once
// Runs a compiled query over a snapshot: plans the work, starts one pool job per chunk, merges
// their reports and sends batch, then complete, cancelled or (when a file could not be read)
// error to a sink.

#include "base/result.hpp"
#include "runtime/blocking_pool.hpp"
#include "search/cancel_flag.hpp"
#include "search/compiled_matcher.hpp"
#include "search/result_sink.hpp"
#include "storage/snapshot.hpp"
#include "types/records.hpp"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <functional>

namespace trawlex::search::engine {

// Processors available to the process, at most 8; 4 when the number cannot be read.
std::size_t default_worker_count();

class SearchEngine {
public:
    // `workers` fixes the chunk size only: a source of n entries gets chunks of max(n / w, 1).
    explicit SearchEngine(runtime::BlockingPool& pool, std::size_t workers = default_worker_count())
        : pool_(pool), workers_(workers == 0 ? 1 : workers) {}

    // Success, or the error text of the sink's first failed send (nothing is sent after it).
    template <sink::SearchResultSink Sink>
    asio::awaitable<base::Result<void>> run(storage::SearchSnapshot snapshot, matcher::CompiledMatcher matcher,
                                            CancelFlag cancel, Sink& sink) {
        const Send send = [&sink](types::SearchMessage message) { return sink.send_result(std::move(message)); };
        co_return co_await run_with(std::move(snapshot), std::move(matcher), std::move(cancel), send);
    }

private:
    using Send = std::function<base::Result<void>(types::SearchMessage)>;

    asio::awaitable<base::Result<void>> run_with(storage::SearchSnapshot snapshot, matcher::CompiledMatcher matcher,
                                                 CancelFlag cancel, const Send& send);

    runtime::BlockingPool& pool_;
    std::size_t workers_;
};

}  // namespace trawlex::search::engine
