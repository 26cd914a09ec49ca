#pragma once
// Answers one command-line request over the shared index: sources, tail, histogram and query.
// A handler is a shared reference to the index and is copied for every connection.

#include "base/result.hpp"
#include "ipc/protocol.hpp"
#include "ipc/request_writer.hpp"
#include "runtime/blocking_pool.hpp"
#include "storage/shared_index.hpp"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace trawlex::ipc {

inline constexpr std::uint64_t kDefaultTailCount = 100;
inline constexpr std::uint64_t kDefaultBucketCount = 50;
// Larger query contexts are refused: each match's neighbours are read and held in full.
inline constexpr std::uint64_t kMaxQueryContext = 1000;

class CliHandler {
public:
    // The pool runs file reads and the search's scans; it outlives every connection.
    CliHandler(storage::SharedIndexPtr index, runtime::BlockingPool& pool) : index_(std::move(index)), pool_(&pool) {}

    // Each returns success or the first failed write; the handler must outlive the call.
    asio::awaitable<base::Result<void>> handle(CliRequest request, ResponseWriter& out) const;
    asio::awaitable<base::Result<void>> handle_sources(ResponseWriter& out) const;
    asio::awaitable<base::Result<void>> handle_tail(std::string source_id, std::optional<std::uint64_t> last,
                                                    ResponseWriter& out) const;
    asio::awaitable<base::Result<void>> handle_histogram(std::optional<std::uint64_t> bucket_count,
                                                         ResponseWriter& out) const;
    // Defined in query_handler.cpp.
    asio::awaitable<base::Result<void>> handle_query(QueryRequest request, ResponseWriter& out) const;

private:
    storage::SharedIndexPtr index_;
    runtime::BlockingPool* pool_;
};

// A done line with both counts.
asio::awaitable<base::Result<void>> send_done(ResponseWriter& out, std::uint64_t total_matches,
                                              std::uint64_t lines_scanned);
asio::awaitable<base::Result<void>> send_error(ResponseWriter& out, std::string message);

}  // namespace trawlex::ipc
