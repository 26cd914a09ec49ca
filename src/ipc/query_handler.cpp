#include "ipc/query_select.hpp"
#include "ipc/request_handler.hpp"
#include "ipc/request_rows.hpp"

#include "entries/entry_reader.hpp"
#include "runtime/runtime.hpp"
#include "search/queue_sink.hpp"
#include "search/search_service.hpp"

#include <asio/this_coro.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace trawlex::ipc {

namespace {

using search::sink::SearchMessageQueue;

// The search runs as its own task; the handler waits only for its messages. A failed send means
// the handler has gone, which ends the search at that point. Its cancel flag is its own: the
// window's searches clear and set theirs all the time, and must not end a command-line query.
asio::awaitable<void> run_query_search(storage::SharedIndexPtr index, runtime::BlockingPool* pool, std::string query,
                                       SearchMessageQueue::Sender sender) {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    search::SearchService service(std::move(index), std::move(cancel), *pool);
    search::sink::QueueSink sink(std::move(sender));
    auto finished = co_await service.search(std::move(query), std::move(sink));
    (void)finished;
}

struct SearchOutcome {
    bool cancelled = false;
    std::optional<std::string> error;  // its query cannot run, or it could not read what it had to
    std::vector<std::uint64_t> seqs;
    std::uint64_t total_matches = 0;
    std::uint64_t lines_scanned = 0;
};

asio::awaitable<SearchOutcome> collect(SearchMessageQueue::Receiver receiver) {
    SearchOutcome outcome;
    for (;;) {
        std::optional<types::SearchMessage> message = co_await receiver.next();
        if (!message) break;  // the search ended without a final message
        if (auto* batch = std::get_if<types::SearchBatch>(&*message)) {
            outcome.seqs.insert(outcome.seqs.end(), batch->seqs.begin(), batch->seqs.end());
            continue;
        }
        if (auto* complete = std::get_if<types::SearchComplete>(&*message)) {
            outcome.total_matches = complete->total_matches;
            outcome.lines_scanned = complete->lines_scanned;
            break;
        }
        if (auto* error = std::get_if<types::SearchError>(&*message)) {
            outcome.error = std::move(error->message);
            break;
        }
        outcome.cancelled = true;
        break;
    }
    co_return outcome;
}

// Rows are written in blocks of whole lines: a write per row costs more than the row.
constexpr std::size_t kLinesBlock = 64 * 1024;

asio::awaitable<base::Result<void>> send_lines(ResponseWriter& out, std::string& block) {
    if (block.empty()) co_return base::Result<void>{};
    std::string lines = std::move(block);
    block.clear();
    co_return co_await out.write_line(std::move(lines));
}

asio::awaitable<base::Result<void>> send_entries(ResponseWriter& out, std::vector<types::DisplayEntry> rows) {
    std::string block;
    for (auto& row : rows) {
        EntryResponse entry;
        entry.entry = std::move(row);
        append_response(block, CliResponse(std::move(entry)));
        block.push_back('\n');
        if (block.size() < kLinesBlock) continue;
        if (auto sent = co_await send_lines(out, block); !sent) co_return sent;
    }
    co_return co_await send_lines(out, block);
}

asio::awaitable<base::Result<void>> send_contexts(ResponseWriter& out, std::vector<entries::ContextResult> results) {
    std::string block;
    for (auto& result : results) {
        ContextResponse context;
        context.match_seq = result.match_seq;
        context.before = std::move(result.before);
        context.after = std::move(result.after);
        append_response(block, CliResponse(std::move(context)));
        block.push_back('\n');
        if (block.size() < kLinesBlock) continue;
        if (auto sent = co_await send_lines(out, block); !sent) co_return sent;
    }
    co_return co_await send_lines(out, block);
}

}  // namespace

asio::awaitable<base::Result<void>> CliHandler::handle_query(QueryRequest request, ResponseWriter& out) const {
    const std::uint64_t context = request.context.value_or(0);
    if (context > kMaxQueryContext) {
        co_return co_await send_error(out, fmt::format("context must be at most {}", kMaxQueryContext));
    }
    auto [sender, receiver] = SearchMessageQueue::create();
    auto executor = co_await asio::this_coro::executor;
    runtime::spawn_detached(executor,
                            run_query_search(index_, pool_, std::move(request.query), std::move(sender)));

    SearchOutcome outcome = co_await collect(std::move(receiver));
    if (outcome.cancelled) co_return co_await send_done(out, 0, 0);
    if (outcome.error) co_return co_await send_error(out, std::move(*outcome.error));

    // Text is read only for the page that is sent, after sorting all matches.
    std::vector<std::uint64_t> selected = select_matches(std::move(outcome.seqs), request.offset, request.limit);
    // Read back and sent a few chunks at a time, so a query with millions of matches never holds
    // their text at once.
    RowsEnded ended;
    if (context == 0) {
        auto read = [index = index_](std::span<const std::uint64_t> chunk) {
            return entries::EntryReader(index).by_seqs(chunk);
        };
        auto write = [&out](std::vector<types::DisplayEntry> rows) { return send_entries(out, std::move(rows)); };
        ended = co_await write_rows<std::vector<types::DisplayEntry>>(out, *pool_, std::move(selected),
                                                                      matches_per_chunk(0), std::move(read),
                                                                      std::move(write));
    } else {
        auto read = [index = index_, context](std::span<const std::uint64_t> chunk) {
            return entries::EntryReader(index).context_for_seqs(chunk, context, context);
        };
        auto write = [&out](std::vector<entries::ContextResult> results) {
            return send_contexts(out, std::move(results));
        };
        ended = co_await write_rows<std::vector<entries::ContextResult>>(
            out, *pool_, std::move(selected), matches_per_chunk(context), std::move(read), std::move(write));
    }
    // The search's buffers are freed by now as well as the rows, whatever their number.
    co_await give_back_heap(*pool_);
    if (ended) co_return std::move(*ended);
    co_return co_await send_done(out, outcome.total_matches, outcome.lines_scanned);
}

}  // namespace trawlex::ipc
