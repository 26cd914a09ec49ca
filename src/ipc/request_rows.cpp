/*
 * Cuts a list of sequence numbers into the chunks that one wave reads, and runs the heap trim on
 * the blocking pool.
 */
#include "ipc/request_rows.hpp"

#include "base/malloc_tuning.hpp"

namespace trawlex::ipc {

std::vector<std::vector<std::uint64_t>> next_wave(std::span<const std::uint64_t> seqs, std::size_t begin,
                                                  std::size_t chunk, std::size_t wave) {
    std::vector<std::vector<std::uint64_t>> chunks;
    // For 10000 seqs, begin 0, chunk 4096 and wave 4 this gives chunks of 4096, 4096 and 1808.
    // chunk must not be 0, or from would stand still.
    for (std::size_t from = begin; from < seqs.size() && chunks.size() < wave; from += chunk) {
        const std::size_t to = std::min(seqs.size(), from + chunk);
        chunks.emplace_back(seqs.begin() + static_cast<std::ptrdiff_t>(from),
                            seqs.begin() + static_cast<std::ptrdiff_t>(to));
    }
    return chunks;
}

asio::awaitable<void> give_back_heap(runtime::BlockingPool& pool) {
    auto trim = [] { base::give_back_free_heap(); };
    co_await runtime::run_blocking(pool, std::move(trim));
}

}  // namespace trawlex::ipc
