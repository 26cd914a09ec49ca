#include "ingest/line_pieces.hpp"

#include "runtime/unbounded_queue.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <span>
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
    // The times of its first and last entries made, when it made any.
    std::optional<std::int64_t> first_ms;
    std::optional<std::int64_t> last_ms;
};

Piece index_piece(const base::Uuid& source_id, const formats::loader::FormatPtr& format,
                  types::Timestamp time_reference, const LineBatch& lines, std::span<const std::uint64_t> offsets,
                  std::size_t from, std::size_t to) {
    Piece piece{from, to, to, {}, {}, {}, {}};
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
    piece.last_ms = indexer.finished_entry_time();
    piece.last_pending = indexer.take_pending();
    piece.first_ms = first_entry_time(piece.entries, piece.last_pending);
    return piece;
}

// A piece's outcome, as its job hands it back.
struct FinishedPiece {
    std::size_t k = 0;
    std::optional<Piece> piece;
    std::exception_ptr failure;
};

using FinishedQueue = ::trawlex::runtime::UnboundedQueue<FinishedPiece>;

}  // namespace

asio::awaitable<void> index_lines_in_pieces(LineIndexer& indexer, SeqCounter& counter,
                                            std::shared_ptr<const LinePieceInput> input, std::size_t pieces,
                                            ::trawlex::runtime::BlockingPool& pool, LineIndexOutput& out) {
    const LineBatch& lines = input->lines;
    const std::span<const std::uint64_t> offsets(input->offsets);
    const std::size_t n = offsets.size();
    pieces = std::clamp<std::size_t>(pieces, 1, std::max<std::size_t>(n, 1));
    const auto bound = [&](std::size_t k) { return n * k / pieces; };

    auto [sender, receiver] = FinishedQueue::create();
    {
        // The jobs share the sender; the last one done closes it.
        auto shared_sender = std::make_shared<FinishedQueue::Sender>(std::move(sender));
        for (std::size_t k = 1; k < pieces; ++k) {
            pool.submit([input, shared_sender, k, id = indexer.source_id(), format = indexer.format(),
                         reference = indexer.time_reference(), from = bound(k), to = bound(k + 1)] {
                FinishedPiece finished;
                finished.k = k;
                try {
                    finished.piece.emplace(index_piece(id, format, reference, input->lines, input->offsets, from, to));
                } catch (...) {
                    finished.failure = std::current_exception();
                }
                (void)shared_sender->push(std::move(finished));
            });
        }
    }
    // The first piece is the stream's own indexer's, while the others run.
    for (std::size_t i = 0; i < bound(1); ++i) indexer.push_line(offsets[i], lines[i], std::nullopt, std::nullopt, out);

    const auto join = [&](Piece& piece) {
        // Its leading lines join, or follow, what is pending before them.
        for (std::size_t i = piece.from; i < piece.independent; ++i)
            indexer.push_line(offsets[i], lines[i], std::nullopt, std::nullopt, out);
        if (piece.independent == piece.to) return;
        // Its first independent line ends what is held before it; that line always makes an
        // entry, so the piece has its times.
        if (piece.first_ms) indexer.end_entries_before(*piece.first_ms, out);
        // Numbered as they were made, after every entry before them.
        const std::size_t made = piece.entries.size() + (piece.last_pending ? 1 : 0);
        std::uint64_t seq = counter.fetch_add(made, std::memory_order_relaxed);
        for (auto& e : piece.entries) {
            e.seq = seq++;
            out.entries.push_back(e);
        }
        if (piece.last_pending) piece.last_pending->seq = seq;
        if (piece.last_ms) indexer.continue_after(std::move(piece.last_pending), *piece.last_ms);
    };

    // Pieces finish in any order and are joined in theirs.
    std::vector<std::optional<Piece>> finished(pieces);
    std::size_t next = 1;
    while (next < pieces) {
        std::optional<FinishedPiece> arrived = co_await receiver.next();
        // Every job hands back its piece before it lets go of the sender.
        if (!arrived) break;
        if (arrived->failure) std::rethrow_exception(arrived->failure);
        finished[arrived->k] = std::move(arrived->piece);
        for (; next < pieces && finished[next]; ++next) {
            join(*finished[next]);
            finished[next].reset();
        }
    }
}

}  // namespace trawlex::ingest
