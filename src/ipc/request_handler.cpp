/*
 * Turns one parsed request into response lines on the writer: the request's variant alternative
 * picks the method, which gets its data through the shared index and closes a successful answer
 * with a done line. Index lookups run in place, while file reads and histogram counting go to the
 * blocking pool. A request that cannot be served gets an error line and no done line. A failed
 * write ends the answer at once and is returned to the caller.
 */
#include "ipc/request_handler.hpp"

#include "base/uuid.hpp"
#include "entries/entry_reader.hpp"
#include "entries/query_service.hpp"
#include "ipc/request_rows.hpp"
#include "runtime/run_blocking.hpp"

#include <span>
#include <utility>
#include <vector>

namespace trawlex::ipc {

namespace {

// One write per line: the socket's writer gathers them.
asio::awaitable<base::Result<void>> send_entry_lines(ResponseWriter& out, std::vector<types::DisplayEntry> rows) {
    for (auto& row : rows) {
        EntryResponse entry;
        entry.entry = std::move(row);
        // The first failed write ends the loop; the rows not yet sent are dropped with the vector.
        if (auto sent = co_await send_response(out, CliResponse(std::move(entry))); !sent) co_return sent;
    }
    co_return base::Result<void>{};
}

}  // namespace

asio::awaitable<base::Result<void>> send_done(ResponseWriter& out, std::uint64_t total_matches,
                                              std::uint64_t lines_scanned) {
    DoneResponse done;
    done.total_matches = total_matches;
    done.lines_scanned = lines_scanned;
    co_return co_await send_response(out, CliResponse(std::move(done)));
}

asio::awaitable<base::Result<void>> send_error(ResponseWriter& out, std::string message) {
    ErrorResponse error;
    error.message = std::move(message);
    co_return co_await send_response(out, CliResponse(std::move(error)));
}

asio::awaitable<base::Result<void>> CliHandler::handle(CliRequest request, ResponseWriter& out) const {
    if (std::holds_alternative<SourcesRequest>(request)) co_return co_await handle_sources(out);
    if (auto* tail = std::get_if<TailRequest>(&request)) {
        co_return co_await handle_tail(std::move(tail->source_id), tail->last, out);
    }
    if (auto* query = std::get_if<QueryRequest>(&request)) co_return co_await handle_query(std::move(*query), out);
    // std::get throws when the variant holds another alternative, so a new request type needs its
    // own branch above this line.
    co_return co_await handle_histogram(std::get<HistogramRequest>(request).bucket_count, out);
}

asio::awaitable<base::Result<void>> CliHandler::handle_sources(ResponseWriter& out) const {
    SourcesResponse listed;
    // The list is complete before the first co_await, so the index is not held while the client is
    // written to.
    listed.sources = index_->with([](const storage::GlobalIndex& index) { return index.source_infos(); });
    if (auto sent = co_await send_response(out, CliResponse(std::move(listed))); !sent) co_return sent;
    co_return co_await send_done(out, 0, 0);
}

asio::awaitable<base::Result<void>> CliHandler::handle_tail(std::string source_id, std::optional<std::uint64_t> last,
                                                            ResponseWriter& out) const {
    auto id = base::Uuid::parse(source_id);
    // A malformed id is the client's mistake, not the connection's: once the error line is
    // written, the method returns success.
    if (!id) co_return co_await send_error(out, "invalid source id: " + source_id);
    const std::uint64_t n = last.value_or(kDefaultTailCount);
    const base::Uuid wanted = *id;
    std::vector<std::uint64_t> seqs =
        index_->with([&](const storage::GlobalIndex& index) { return index.seqs_for_source(wanted, n); });
    // Counted here because seqs is moved into write_rows below.
    const std::uint64_t taken = seqs.size();

    // File reads stay off the runtime's workers; the rows are read and written a few chunks at a time.
    auto read = [index = index_](std::span<const std::uint64_t> chunk) {
        // Runs on a pool thread, so it works on its own copy of the index pointer.
        return entries::EntryReader(index).by_seqs(chunk);
    };
    auto write = [&out](std::vector<types::DisplayEntry> rows) { return send_entry_lines(out, std::move(rows)); };
    RowsEnded ended = co_await write_rows<std::vector<types::DisplayEntry>>(
        out, *pool_, std::move(seqs), kReadBackChunk, std::move(read), std::move(write));
    // Comes before the check of ended, so that a tail cut short gives its memory back too. A tail
    // of 4096 rows or fewer skips the trim.
    if (taken > kReadBackChunk) co_await give_back_heap(*pool_);
    // This tests the optional, not the result inside it: a success in there means that an error
    // line was sent, and no done line may follow it.
    if (ended) co_return std::move(*ended);
    co_return co_await send_done(out, taken, taken);
}

asio::awaitable<base::Result<void>> CliHandler::handle_histogram(std::optional<std::uint64_t> bucket_count,
                                                                 ResponseWriter& out) const {
    const std::uint64_t n = bucket_count.value_or(kDefaultBucketCount);
    auto count = [index = index_, n] { return entries::QueryService(index).histogram(n); };
    auto buckets = co_await runtime::run_blocking(*pool_, std::move(count));
    // A count too large to serve (the service's cap) is refused with its message.
    if (!buckets) co_return co_await send_error(out, buckets.error().message);
    HistogramResponse histogram;
    histogram.buckets = std::move(buckets).value();
    if (auto sent = co_await send_response(out, CliResponse(std::move(histogram))); !sent) co_return sent;
    // A histogram reports no matches or scanned lines, so both counts are 0.
    co_return co_await send_done(out, 0, 0);
}

}  // namespace trawlex::ipc
