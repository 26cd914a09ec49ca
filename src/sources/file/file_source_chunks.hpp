#pragma once
// The parallel part of a file's initial read. Once the format is known, the rest of the file is
// cut into chunks at line starts; each chunk is indexed on its own, on the pool, and the chunks
// are then joined in file order into exactly the entries that one pass over the file gives.
//
// A chunk's indexer knows nothing of the entry that the lines before the chunk left pending, so
// it passes over the chunk's leading lines whose outcome depends on that entry (continuation
// lines, lines of a multi-line entry) and starts at the first line that starts or ends an entry
// whatever came before. The join indexes those leading lines again, after the entry that the
// chunks before left pending, which is short work unless one entry spans whole chunks.

#include "base/result.hpp"
#include "base/uuid.hpp"
#include "entries/file_generations.hpp"
#include "formats/loaded_format.hpp"
#include "ingest/line_indexer.hpp"
#include "runtime/blocking_pool.hpp"
#include "sources/file/recycled_lists.hpp"
#include "storage/prepared_batch.hpp"
#include "storage/shared_index.hpp"
#include "types/index_entry.hpp"

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>
#include <vector>

namespace trawlex::sources::file {

// What every chunk of one read shares; the chunks' jobs keep it alive.
struct ChunkSource {
    // At most `workers` chunks are indexed at once; more may wait, started, for a turn.
    explicit ChunkSource(std::size_t workers)
        : turns(static_cast<std::ptrdiff_t>(workers)),
          entry_lists(workers),
          read_buffers(workers),
          stored_lists(4 * workers) {}

    entries::OpenedFilePtr file;
    formats::loader::FormatPtr format;
    base::Uuid source_id;
    std::optional<std::string> file_name;
    // The file's length when the read began. A chunk ends at the first line that begins at or past
    // its nominal end and before this length; the next chunk finds the same line on its own, so
    // neighbours agree without waiting for each other, also while a writer appends. A chunk that
    // finds no such line reads to the end of the file.
    std::uint64_t size = 0;
    // What one read of a chunk asks for.
    std::size_t buffer_bytes = 0;
    // About how many entries a chunk makes, so that its list is not grown step by step.
    std::size_t expected_entries = 0;
    // Where the chunks go; their workers make the index's room ready for them.
    storage::SharedIndexPtr index;
    mutable std::counting_semaphore<> turns;
    // Handed on from chunk to chunk: the workers' lists of entries and read buffers, and the
    // stored entries' lists, which come back once a chunk is appended.
    mutable RecycledLists<types::IndexEntry> entry_lists;
    mutable RecycledLists<char> read_buffers;
    mutable RecycledLists<storage::CompactEntry> stored_lists;

    void free_lists() const {
        entry_lists.clear();
        read_buffers.clear();
        stored_lists.clear();
    }
    // The task's stop; `abandoned` once the read has ended without waiting for the chunk.
    std::shared_ptr<std::atomic<bool>> stopped;
    std::atomic<bool> abandoned{false};

    bool should_stop() const {
        return stopped->load(std::memory_order_relaxed) || abandoned.load(std::memory_order_relaxed);
    }
};

struct IndexedChunk {
    // No line of the file begins within the chunk's nominal range: it holds nothing.
    bool empty = false;
    // It saw the stop and holds nothing.
    bool stopped = false;
    std::uint64_t start = 0;  // where its first line begins
    std::uint64_t end = 0;    // just past its last line
    // Where its first line begins whose outcome does not depend on the lines before the chunk;
    // none when there is none.
    std::optional<std::uint64_t> independent_from;
    // The entries of the lines from there on but the last, made ready for the index and numbered
    // 0, 1, ... until the join numbers them; and the last one, which the next chunk's leading
    // lines may still join.
    storage::PreparedBatch entries;
    std::optional<types::IndexEntry> last_pending;
    // The times of its first and last entries made (handed out or pending), when it made any:
    // the lines before it that wait for a time take the first, the lines after it follow the last.
    std::optional<std::int64_t> first_ms;
    std::optional<std::int64_t> last_ms;
};

// What one chunk adds to the file's entries once joined, numbered, in file order: first what
// the chunks before it left pending and its own leading lines made, then its own entries.
struct JoinedChunk {
    std::vector<types::IndexEntry> before;
    storage::PreparedBatch own;
    std::uint64_t end = 0;  // just past its last line

    std::size_t size() const { return before.size() + own.size(); }
};

// Indexes the chunk whose nominal range is [from, to): from its first line at or past `from`
// (from `from` itself when `first`) to the first line at or past `to`. Blocking.
base::Result<IndexedChunk> index_chunk(const ChunkSource& source, std::uint64_t from, std::uint64_t to, bool first);

// index_chunk as a job on the pool.
std::future<base::Result<IndexedChunk>> start_chunk(::trawlex::runtime::BlockingPool& pool,
                                                    std::shared_ptr<const ChunkSource> source, std::uint64_t from,
                                                    std::uint64_t to, bool first);

// Gives consecutive sequence numbers to `entries`, in order, taken from `counter` in one block.
void number_in_order(std::vector<types::IndexEntry>& entries, ingest::SeqCounter& counter);

// Joins chunks in file order, one after the other. Blocking (it may read the file).
class ChunkJoiner {
public:
    // `before` indexed the lines before the first chunk, which end at `end`; it goes on with the
    // chunks' leading lines after what those lines left (an entry pending, entries waiting for
    // a time, the time of the last entry).
    ChunkJoiner(std::shared_ptr<const ChunkSource> source, ingest::LineIndexer before, std::uint64_t end,
                std::shared_ptr<ingest::SeqCounter> counter);

    // The entries that are finished once `chunk` follows the chunks joined before, numbered.
    base::Result<JoinedChunk> join(IndexedChunk chunk);
    // After the last chunk: the entries still held, numbered.
    std::vector<types::IndexEntry> finish();
    // The time of the last entry joined; none before the first.
    std::optional<std::int64_t> last_entry_time() const { return indexer_.finished_entry_time(); }
    // Just past the last line joined.
    std::uint64_t end() const { return end_; }

private:
    // Indexes the chunk's leading lines after the pending entry.
    base::Result<std::vector<types::IndexEntry>> index_leading_lines(const IndexedChunk& chunk);

    std::shared_ptr<const ChunkSource> source_;
    ingest::LineIndexer indexer_;
    std::uint64_t end_;
    std::shared_ptr<ingest::SeqCounter> counter_;
};

}  // namespace trawlex::sources::file
