/*
 * Answers the page's requests for single entries, rows, context and field values. Each command
 * packs an EntryReader and its arguments into a job, runs it on the blocking pool and returns what
 * the job gives. The jobs cut long texts themselves before the answer leaves the pool, except for
 * the raw text, which stays whole, and the field names. The jobs share only the global index,
 * which the reader reaches.
 */
#include "commands/query_entry_commands.hpp"

#include "commands/query_text_cut.hpp"
#include "entries/entry_reader.hpp"
#include "runtime/run_blocking.hpp"

#include <utility>

namespace trawlex::commands::query {

namespace {

// Neighbours shown on each side of a context entry.
constexpr std::uint64_t kContextRows = 5;

// Each command builds its own reader before its job starts, so the job holds the reader by value
// and never touches `ctx` on the pool thread.
entries::EntryReader reader_of(const CommandContext& ctx) { return entries::EntryReader(ctx.state.global_index); }

}  // namespace

// Each reader call takes the index lock only for its lookups and reads the files after
// releasing it; the whole call runs on the pool because of those reads. The jobs are named
// locals: g++ 12 destroys a capturing lambda temporary inside co_await twice.

asio::awaitable<std::vector<types::DisplayEntry>> get_display_window(std::uint64_t from_index, std::size_t limit,
                                                                     const CommandContext& ctx) {
    // `ctx` is a reference and is still read after the coroutine has started, so the caller has to
    // keep it alive until the awaitable finishes.
    auto job = [reader = reader_of(ctx), from_index, limit] {
        auto rows = reader.display_window(from_index, limit, kRowTextBound);
        // The reader already gets the same bound; this pass enforces it on whatever it returns and
        // adds to the omitted counts instead of replacing them.
        cut_rows(rows, kRowTextBound);
        return rows;
    };
    co_return co_await ::trawlex::runtime::run_blocking(*ctx.pool, std::move(job));
}

asio::awaitable<base::Result<types::LogEntry>> get_entry_detail(std::uint64_t seq, const CommandContext& ctx) {
    auto job = [reader = reader_of(ctx), seq] {
        auto entry = reader.entry_detail(seq);
        // Only a found entry is cut; an error passes through as it is. The details use the larger
        // bound of 1 MiB, against 64 KiB for rows.
        if (entry) cut_entry(*entry, kDetailTextBound);
        return entry;
    };
    co_return co_await ::trawlex::runtime::run_blocking(*ctx.pool, std::move(job));
}

asio::awaitable<base::Result<std::string>> get_entry_raw_text(std::uint64_t seq, const CommandContext& ctx) {
    // The return type is spelled out because the two returns give different types, an error and a
    // string, from which none could be deduced.
    auto job = [reader = reader_of(ctx), seq]() -> base::Result<std::string> {
        auto entry = reader.entry_detail(seq);
        if (!entry) return entry.take_error();
        // The entry is local to the job, so its raw text can be moved out without copying a
        // possibly huge string. No cut is applied, and the size is not reported.
        return std::move(entry->raw);
    };
    co_return co_await ::trawlex::runtime::run_blocking(*ctx.pool, std::move(job));
}

asio::awaitable<std::vector<types::DisplayEntry>> get_entries_by_seqs(std::vector<std::uint64_t> seqs,
                                                                      const CommandContext& ctx) {
    // The list moves from the coroutine's parameter into the job; `seqs` inside the lambda is the
    // job's own copy, and the parameter must not be read afterwards.
    auto job = [reader = reader_of(ctx), seqs = std::move(seqs)] {
        auto rows = reader.by_seqs(seqs, kRowTextBound);
        cut_rows(rows, kRowTextBound);
        return rows;
    };
    co_return co_await ::trawlex::runtime::run_blocking(*ctx.pool, std::move(job));
}

asio::awaitable<std::vector<entries::ContextResult>> get_context_for_seqs(std::vector<std::uint64_t> seqs,
                                                                          const CommandContext& ctx) {
    auto job = [reader = reader_of(ctx), seqs = std::move(seqs)] {
        // The same constant goes in for both sides, so a result holds at most 10 neighbour rows.
        auto results = reader.context_for_seqs(seqs, kContextRows, kContextRows, kRowTextBound);
        cut_rows(results, kRowTextBound);
        return results;
    };
    co_return co_await ::trawlex::runtime::run_blocking(*ctx.pool, std::move(job));
}

asio::awaitable<std::vector<std::string>> get_available_fields(const CommandContext& ctx) {
    auto job = [reader = reader_of(ctx)] { return reader.available_fields(); };
    co_return co_await ::trawlex::runtime::run_blocking(*ctx.pool, std::move(job));
}

asio::awaitable<std::vector<entries::EntryFieldValues>> get_entries_fields(std::vector<std::uint64_t> seqs,
                                                                           std::vector<std::string> fields,
                                                                           const CommandContext& ctx) {
    auto job = [reader = reader_of(ctx), seqs = std::move(seqs), fields = std::move(fields)] {
        auto values = reader.fields_for(seqs, fields);
        cut_values(values, kRowTextBound);
        return values;
    };
    co_return co_await ::trawlex::runtime::run_blocking(*ctx.pool, std::move(job));
}

}  // namespace trawlex::commands::query
