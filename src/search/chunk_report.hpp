#pragma once
// What a chunk job tells the engine over its queue.

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace trawlex::search::engine {

// Matches in file order and the entry lines tested since the chunk's previous report. A batch
// may hold no matches: it then only moves the scanned count.
struct ChunkBatch {
    ChunkBatch(std::vector<std::uint64_t> matched, std::uint64_t tested) : seqs(std::move(matched)), lines(tested) {}
    std::vector<std::uint64_t> seqs;
    std::uint64_t lines;
};

// The chunk saw the cancel flag set.
struct ChunkCancelled {};

// The chunk could not read its file.
struct ChunkError {
    explicit ChunkError(std::string text, int errnum = 0) : message(std::move(text)), error_number(errnum) {}
    std::string message;
    int error_number;  // the errno behind it
};

using ChunkReport = std::variant<ChunkBatch, ChunkCancelled, ChunkError>;

// Hands one report to the engine, waiting while its queue is full; false once nobody reads.
using ReportFn = std::function<bool(ChunkReport)>;

}  // namespace trawlex::search::engine
