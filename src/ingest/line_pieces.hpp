#pragma once
// Many consecutive lines of a stream whose format is known, indexed in pieces on the pool and
// joined in order into exactly what the stream's one indexer would have made of them: the same
// entries, numbered in line order, and the same entry left pending. A piece's indexer knows
// nothing of the entry pending before it, so it passes over its leading lines that depend on one;
// the join hands those to the stream's indexer, which holds that entry.

#include "ingest/line_batch.hpp"
#include "ingest/line_indexer.hpp"
#include "runtime/blocking_pool.hpp"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace trawlex::ingest {

// The lines of one batch and where each starts (`offsets[i]` for `lines[i]`; lines past the
// offsets are left out). Shared with the pieces' jobs, so that none outlives what it reads.
struct LinePieceInput {
    LineBatch lines;
    std::vector<std::uint64_t> offsets;
};

// `indexer` has its format. Its own piece is the first, indexed here while the others run on
// `pool`; those are awaited, so the caller's thread is free meanwhile, and joined in order.
// Finished entries go to `out`. A piece's exception is rethrown.
asio::awaitable<void> index_lines_in_pieces(LineIndexer& indexer, SeqCounter& counter,
                                            std::shared_ptr<const LinePieceInput> input, std::size_t pieces,
                                            ::trawlex::runtime::BlockingPool& pool, LineIndexOutput& out);

}  // namespace trawlex::ingest
