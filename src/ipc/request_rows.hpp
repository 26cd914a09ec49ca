#pragma once
// The rows of a tail's or a query's answer: read back a wave of chunks at a time and written
// before the next wave is read, so that an answer of a million rows holds a few thousand of them
// at once.

#include "base/result.hpp"
#include "ipc/query_read_side_by_side.hpp"
#include "ipc/request_handler.hpp"
#include "ipc/request_writer.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/run_blocking.hpp"

#include <asio/awaitable.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace trawlex::ipc {

inline constexpr std::size_t kReadBackChunk = 4096;
// Context rows read back per chunk, whatever the context width: a chunk holds fewer matches the
// wider their contexts.
inline constexpr std::size_t kContextRowsPerChunk = 16384;

// Matches per chunk of an answer with `context` entries on either side of each (0: entry lines).
inline std::size_t matches_per_chunk(std::uint64_t context) {
    if (context == 0) return kReadBackChunk;
    return std::clamp<std::size_t>(kContextRowsPerChunk / (2 * context), 1, kReadBackChunk);
}

// The chunks of `seqs` from `begin` on that are read together: at most `wave` of `chunk` each.
std::vector<std::vector<std::uint64_t>> next_wave(std::span<const std::uint64_t> seqs, std::size_t begin,
                                                  std::size_t chunk, std::size_t wave);

// Gives the heap an answer freed back to the system, on the pool: glibc keeps the freed pages
// resident otherwise, some hundred bytes a row after a tail. The trim walks every arena, a few
// milliseconds in a large app, too long for one of the runtime's workers and needless after an
// answer of a few rows.
asio::awaitable<void> give_back_heap(runtime::BlockingPool& pool);

// How writing an answer's rows ended: with all of them written (nothing), or with the answer
// itself, which the handler returns as it stands: an error line for rows that could not be
// read, or the first failed write.
using RowsEnded = std::optional<base::Result<void>>;

// read(chunk) reads one chunk's rows back (blocking, on the pool, chunks side by side); write
// writes them. The seqs are freed with the rows, before the call returns.
template <class Rows, class Read, class Write>
asio::awaitable<RowsEnded> write_rows(ResponseWriter& out, runtime::BlockingPool& pool,
                                      std::vector<std::uint64_t> seqs, std::size_t chunk, Read read, Write write) {
    const std::size_t wave = pages_side_by_side();
    RowsEnded ended;
    for (std::size_t begin = 0; begin < seqs.size() && !ended; begin += chunk * wave) {
        auto read_wave = [&pool, &read, chunks = next_wave(seqs, begin, chunk, wave)] {
            return read_side_by_side<base::Result<Rows>>(pool, chunks.size(),
                                                         [&](std::size_t i) { return read(chunks[i]); });
        };
        std::vector<base::Result<Rows>> pages = co_await runtime::run_blocking(pool, std::move(read_wave));
        for (auto& rows : pages) {
            if (!rows) {
                ended = co_await send_error(out, rows.error().message);
                break;
            }
            if (auto sent = co_await write(std::move(rows).value()); !sent) {
                ended = std::move(sent);
                break;
            }
        }
    }
    seqs = {};
    co_return ended;
}

}  // namespace trawlex::ipc
