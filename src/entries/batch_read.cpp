#include "entries/batch_read.hpp"

#include "entries/entry_resolver.hpp"
#include "entries/open_files.hpp"
#include "entries/read_back.hpp"
#include "base/os_error.hpp"
#include "formats/registry.hpp"

#include <fmt/format.h>

namespace trawlex::entries {

base::Error no_file_opened(int errnum) {
    return base::make_error(fmt::format("could not open the files of these entries: {}", base::os_error_text(errnum)));
}

base::Result<std::vector<types::DisplayEntry>> display_entries(std::span<const types::IndexEntry> entries,
                                                               const storage::EntryReadSnapshot& snapshot) {
    const formats::loader::FormatPtr fallback = formats::registry::get().fallback;
    const EntryResolver resolver(snapshot);
    std::vector<types::DisplayEntry> rows;
    rows.reserve(entries.size());
    // The rows whose source has a path are read together, in file order.
    std::vector<OpenFiles::Range> ranges;
    std::vector<std::size_t> row_of_range;
    for (const types::IndexEntry& e : entries) {
        types::DisplayEntry row;
        row.seq = e.seq;
        row.timestamp_ms = e.timestamp_ms;
        row.level = e.level;
        row.source_id = e.source_id;
        if (auto path = resolver.path_for(e.source_id)) {
            ranges.push_back({EntryFile{**path, e.source_id, e.seq}, e.start_offset, e.end_offset});
            row_of_range.push_back(rows.size());
        }
        rows.push_back(std::move(row));
    }
    OpenFiles files;
    auto bytes = files.read_ranges(ranges);
    if (const int failed = files.open_failure(); failed != 0) return no_file_opened(failed);
    for (std::size_t k = 0; k < ranges.size(); ++k) {
        if (!bytes[k]) continue;
        types::DisplayEntry& row = rows[row_of_range[k]];
        const types::IndexEntry& e = entries[row_of_range[k]];
        auto message = message_of_entry_bytes(std::move(bytes[k]).value(), e.start_offset, e.end_offset,
                                              resolver.format_for(e.source_id, *fallback));
        if (message) row.message = std::move(message).value();
    }
    return rows;
}

base::Result<std::vector<ReadEntry>> read_full_entries(std::span<const types::IndexEntry> entries,
                                                       const storage::EntryReadSnapshot& snapshot) {
    const formats::loader::FormatPtr fallback = formats::registry::get().fallback;
    const EntryResolver resolver(snapshot);
    OpenFiles files;
    std::vector<ReadEntry> out;
    out.reserve(entries.size());
    for (const types::IndexEntry& e : entries) {
        auto path = resolver.path_for(e.source_id);
        if (!path) continue;
        auto full = read_full_entry_at_offset(files, **path, e.start_offset, e.end_offset,
                                              resolver.format_for(e.source_id, *fallback), e.source_id, e.seq);
        if (full) out.emplace_back(e, std::move(full).value());
    }
    if (const int failed = files.open_failure(); failed != 0) return no_file_opened(failed);
    return out;
}

}  // namespace trawlex::entries
