/*
 * Turns view positions or seqs into index entries, then into rows, parsed entries or field values
 * read from the files. Entries travel with an EntryReadSnapshot, from which paths and formats are
 * resolved once the lock is gone. The other operations take both in one hold of the lock;
 * context_for_seqs takes its snapshot first and then locks again for each match.
 */
#include "entries/entry_reader.hpp"

#include "entries/batch_read.hpp"
#include "entries/entry_resolver.hpp"
#include "entries/entry_text.hpp"
#include "entries/read_back.hpp"
#include "formats/registry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <unordered_map>

namespace trawlex::entries {

namespace {

// What a file read needs after the lock is released: the entries and the snapshot that resolves
// their sources.
struct EntriesAndPaths {
    std::vector<types::IndexEntry> entries;
    storage::EntryReadSnapshot snapshot;
};

// The returned pair is built before the guard is destroyed, so both parts show the same state of
// the index.
EntriesAndPaths take_by_seqs(storage::SharedIndex& shared, std::span<const std::uint64_t> seqs) {
    auto index = shared.lock();
    return {index->index().get_by_seqs(seqs), index->entry_read_snapshot()};
}

}  // namespace

std::vector<types::DisplayEntry> EntryReader::display_window(std::uint64_t first, std::uint64_t limit,
                                                             std::size_t message_bound) const {
    // The inner block exists to end the lock before display_entries touches a file; moving that
    // call inside would block appends for the length of the disk reads.
    EntriesAndPaths taken;
    {
        auto index = index_->lock();
        taken.entries = index->get_window_entries(first, limit);
        taken.snapshot = index->entry_read_snapshot();
    }
    return display_entries(taken.entries, taken.snapshot, message_bound);
}

std::vector<types::DisplayEntry> EntryReader::by_seqs(std::span<const std::uint64_t> seqs,
                                                      std::size_t message_bound) const {
    const EntriesAndPaths taken = take_by_seqs(*index_, seqs);
    return display_entries(taken.entries, taken.snapshot, message_bound);
}

base::Result<types::LogEntry> EntryReader::entry_detail(std::uint64_t seq) const {
    types::IndexEntry entry;
    storage::EntryReadSnapshot snapshot;
    {
        // A seq is an entry's identity, not its place, so it is first turned into a position. The
        // entry is copied out, as a reference into the index would not be protected after the
        // block.
        auto index = index_->lock();
        const auto pos = index->index().position_of_seq(seq);
        if (!pos) return base::make_error(fmt::format("entry with seq {} not found", seq));
        entry = index->index().at(*pos);
        snapshot = index->entry_read_snapshot();
    }
    // Kept in a local for the whole call, because format_for is given the fallback by reference
    // and the read below uses the format it returns.
    const formats::loader::FormatPtr fallback = formats::registry::get().fallback;
    const EntryResolver resolver(snapshot);
    auto path = resolver.path_for(entry.source_id);
    if (!path) return path.take_error();
    auto full = read_full_entry_at_offset(**path, entry.start_offset, entry.end_offset,
                                          resolver.format_for(entry.source_id, *fallback), entry.source_id, entry.seq);
    // The index's time is applied after parsing, as read_full_entries does, so the detail and the
    // field operations treat time alike.
    if (full) take_index_time(*full, entry.timestamp_ms);
    return full;
}

std::vector<ContextResult> EntryReader::context_for_seqs(std::span<const std::uint64_t> seqs, std::uint64_t before,
                                                         std::uint64_t after, std::size_t message_bound) const {
    const storage::EntryReadSnapshot snapshot = index_->lock()->entry_read_snapshot();
    // The lock is taken once per match: a long list of wide contexts never keeps appends and
    // other readers waiting for more than one match's walk.
    std::vector<storage::EntryContext> contexts;
    contexts.reserve(seqs.size());
    for (const std::uint64_t& seq : seqs) {
        // A span over this one seq makes a request of one; front() relies on one context coming
        // back for it.
        auto one = index_->lock()->get_context_for_seqs(std::span(&seq, 1), before, after);
        contexts.push_back(std::move(one.front()));
    }

    // Overlapping contexts share entries: read each one once.
    std::vector<types::IndexEntry> unique;
    std::unordered_map<std::uint64_t, std::size_t> row_of_seq;
    for (const auto& c : contexts) {
        for (const auto* side : {&c.before, &c.after}) {
            for (const auto& e : *side) {
                // The row number is the size before the push, so it is the index the entry is
                // about to get. With matches 6 and 7, two neighbours each side and one source
                // holding 4 to 9, unique becomes 4, 5, 7, 8, 6, 9: six reads instead of eight, and
                // seq 6 maps to row 4.
                if (row_of_seq.emplace(e.seq, unique.size()).second) unique.push_back(e);
            }
        }
    }
    // Rows come back in input order with unreadable ones keeping their place, which is what makes
    // the numbers in row_of_seq valid here.
    const std::vector<types::DisplayEntry> rows = display_entries(unique, snapshot, message_bound);

    auto rows_for = [&](const std::vector<types::IndexEntry>& side) {
        std::vector<types::DisplayEntry> out;
        out.reserve(side.size());
        // Rows are copied, not moved, since another context may need the same one. at() finds
        // every seq because the loop above entered both sides of all contexts.
        for (const auto& e : side) out.push_back(rows[row_of_seq.at(e.seq)]);
        return out;
    };
    std::vector<ContextResult> results;
    results.reserve(contexts.size());
    for (const auto& c : contexts) {
        ContextResult r;
        r.match_seq = c.seq;
        r.before = rows_for(c.before);
        r.after = rows_for(c.after);
        results.push_back(std::move(r));
    }
    return results;
}

std::vector<EntryFieldValues> EntryReader::fields_for(std::span<const std::uint64_t> seqs,
                                                      std::span<const std::string> fields) const {
    // The cut applies to the request, so unknown seqs use up places too. The min is required:
    // first() with a count beyond the span's size is undefined.
    const EntriesAndPaths taken = take_by_seqs(*index_, seqs.first(std::min(seqs.size(), kMaxFieldEntries)));
    std::vector<EntryFieldValues> out;
    for (const auto& [index_entry, full] : read_full_entries(taken.entries, taken.snapshot)) {
        EntryFieldValues item;
        item.seq = index_entry.seq;
        for (const std::string& name : fields) {
            // A field name requested twice gives one value, at the place of its first mention.
            const bool taken_already = std::any_of(item.values.begin(), item.values.end(),
                                                   [&](const base::Json::Member& m) { return m.first == name; });
            if (taken_already) continue;
            // A field the entry lacks is left out rather than written as null; an entry with none
            // of the fields still gives an item with its seq and no values.
            if (const base::Json* value = full.field(name)) item.values.emplace_back(name, *value);
        }
        out.push_back(std::move(item));
    }
    return out;
}

std::vector<std::string> EntryReader::available_fields() const {
    EntriesAndPaths taken;
    {
        auto index = index_->lock();
        const std::uint64_t n = index->total_count();
        // The test keeps the unsigned subtraction from wrapping. A view of 1200 entries starts at
        // 700 and reads 700 to 1199; one of 300 starts at 0 and is read whole.
        const std::uint64_t from = n > kMaxFieldEntries ? n - kMaxFieldEntries : 0;
        taken.entries = index->get_window_entries(from, kMaxFieldEntries);
        taken.snapshot = index->entry_read_snapshot();
    }
    // std::string orders by unsigned byte values.
    std::set<std::string> names;
    // The set merges names shared between entries, so the result holds each once.
    for (const auto& [index_entry, full] : read_full_entries(taken.entries, taken.snapshot)) {
        for (const auto& member : full.fields) names.insert(member.first);
    }
    return {names.begin(), names.end()};
}

}  // namespace trawlex::entries
