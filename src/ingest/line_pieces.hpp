#pragma once
// Many consecutive lines of a stream whose format is known, indexed in pieces on the pool and
// joined in order into exactly what the stream's one indexer would have made of them: the same
// entries, numbered in line order, and the same entry left pending. A piece's indexer knows
// nothing of the entry pending before it, so it passes over its leading lines that depend on one;
// the join hands those to the stream's indexer, which holds that entry.

#include "ingest/line_batch.hpp"
#include "ingest/line_indexer.hpp"
#include "runtime/blocking_pool.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace trawlex::ingest {

// `indexer` has its format; `offsets[i]` is where `lines[i]` starts. Blocks until all pieces are
// joined; finished entries go to `out`.
void index_lines_in_pieces(LineIndexer& indexer, SeqCounter& counter, const LineBatch& lines,
                           std::span<const std::uint64_t> offsets, std::size_t pieces,
                           ::trawlex::runtime::BlockingPool& pool, LineIndexOutput& out);

}  // namespace trawlex::ingest
