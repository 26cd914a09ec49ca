#include "ingest/line_pieces.hpp"

#include <algorithm>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace trawlex::ingest {

namespace {

struct Piece {
    std::size_t from = 0;  // its first line
    std::size_t to = 0;    // past its last line
    // The line where its own entries begin; `to` when every line depends on the entry before.
    std::size_t independent = 0;
    std::vector<types::IndexEntry> entries;  // numbered from 0; renumbered when joined
    std::optional<types::IndexEntry> last_pending;
};

Piece index_piece(const base::Uuid& source_id, const formats::loader::FormatPtr& format,
                  types::Timestamp time_reference, const LineBatch& lines, std::span<const std::uint64_t> offsets,
                  std::size_t from, std::size_t to) {
    Piece piece{from, to, to, {}, {}};
    LineIndexer indexer(source_id, std::make_shared<SeqCounter>(0), std::nullopt, format, time_reference);
    indexer.pass_over_leading_continuations();
    LineIndexOutput out;
    for (std::size_t i = from; i < to; ++i) indexer.push_line(offsets[i], lines[i], std::nullopt, std::nullopt, out);
    if (const auto first = indexer.first_independent_line()) {
        piece.independent = static_cast<std::size_t>(
            std::lower_bound(offsets.begin() + static_cast<std::ptrdiff_t>(from),
                             offsets.begin() + static_cast<std::ptrdiff_t>(to), *first) -
            offsets.begin());
    }
    piece.entries = std::move(out.entries);
    piece.last_pending = indexer.take_pending();
    return piece;
}

}  // namespace

void index_lines_in_pieces(LineIndexer& indexer, SeqCounter& counter, const LineBatch& lines,
                           std::span<const std::uint64_t> offsets, std::size_t pieces,
                           ::trawlex::runtime::BlockingPool& pool, LineIndexOutput& out) {
    const std::size_t n = offsets.size();
    pieces = std::clamp<std::size_t>(pieces, 1, std::max<std::size_t>(n, 1));
    const auto bound = [&](std::size_t k) { return n * k / pieces; };

    std::vector<std::future<Piece>> later;
    for (std::size_t k = 1; k < pieces; ++k) {
        auto promise = std::make_shared<std::promise<Piece>>();
        later.push_back(promise->get_future());
        pool.submit([promise, id = indexer.source_id(), format = indexer.format(),
                     reference = indexer.time_reference(), &lines, offsets, from = bound(k), to = bound(k + 1)] {
            try {
                promise->set_value(index_piece(id, format, reference, lines, offsets, from, to));
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
    }
    // The first piece is the stream's own indexer's, while the others run.
    for (std::size_t i = 0; i < bound(1); ++i) indexer.push_line(offsets[i], lines[i], std::nullopt, std::nullopt, out);

    // The jobs read `lines`: none may outlive this call, whatever happens.
    struct WaitForAll {
        std::vector<std::future<Piece>>& futures;
        ~WaitForAll() {
            for (auto& f : futures)
                if (f.valid()) f.wait();
        }
    } wait_for_all{later};
    for (auto& future : later) {
        Piece piece = future.get();
        // Its leading lines join, or follow, what is pending before them.
        for (std::size_t i = piece.from; i < piece.independent; ++i)
            indexer.push_line(offsets[i], lines[i], std::nullopt, std::nullopt, out);
        if (piece.independent == piece.to) continue;
        // Its first independent line ends the entry pending before it.
        if (auto pending = indexer.take_pending()) out.entries.push_back(*pending);
        // Numbered as they were made, after every entry before them.
        const std::size_t made = piece.entries.size() + (piece.last_pending ? 1 : 0);
        std::uint64_t seq = counter.fetch_add(made, std::memory_order_relaxed);
        for (auto& e : piece.entries) {
            e.seq = seq++;
            out.entries.push_back(e);
        }
        if (piece.last_pending) {
            piece.last_pending->seq = seq;
            indexer.continue_entry(*piece.last_pending);
        }
    }
}

}  // namespace trawlex::ingest
