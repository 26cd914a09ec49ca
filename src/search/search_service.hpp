#pragma once
// One search over the whole index: clears its cancel flag, reads and compiles the query,
// snapshots the index and runs the engine. A query that cannot run ends the search with `error`.

#include "base/result.hpp"
#include "runtime/blocking_pool.hpp"
#include "search/cancel_flag.hpp"
#include "search/compiled_matcher.hpp"
#include "search/result_sink.hpp"
#include "search/search_engine.hpp"
#include "storage/shared_index.hpp"
#include "types/records.hpp"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace trawlex::search {

class SearchService {
public:
    SearchService(storage::SharedIndexPtr index, CancelFlag cancel, runtime::BlockingPool& pool,
                  std::size_t workers = engine::default_worker_count())
        : index_(std::move(index)), cancel_(std::move(cancel)), pool_(pool), workers_(workers) {}

    // Success, or the error text of a failed send. A query that cannot be read or compiled is
    // logged and answered with one `error` that says why (compile_query's text), nothing else.
    template <sink::SearchResultSink Sink>
    asio::awaitable<base::Result<void>> search(std::string query, Sink sink) {
        cancel_->store(false, std::memory_order_relaxed);
        base::Result<matcher::CompiledMatcher> matcher = prepare(query);
        if (!matcher) {
            types::SearchMessage refused(types::SearchError(matcher.take_error().message));
            co_return sink.send_result(std::move(refused));
        }
        storage::SearchSnapshot snapshot = take_snapshot();
        engine::SearchEngine engine(pool_, workers_);
        co_return co_await engine.run(std::move(snapshot), std::move(*matcher), cancel_, sink);
    }

private:
    // The compiled query, or why it cannot run after logging that.
    static base::Result<matcher::CompiledMatcher> prepare(std::string_view query);
    storage::SearchSnapshot take_snapshot() const;

    storage::SharedIndexPtr index_;
    CancelFlag cancel_;
    runtime::BlockingPool& pool_;
    std::size_t workers_;
};

}  // namespace trawlex::search
