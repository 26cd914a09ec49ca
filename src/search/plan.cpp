#include "search/plan.hpp"

#include <algorithm>
#include <limits>

namespace trawlex::search::engine {

namespace {

// A source's entries go to the files its seqs were read from; each chunk then scans one file.
void split_by_file(Plan& plan) {
    using Kind = entries::FileGenerations::Origin::Kind;
    const storage::EntrySnapshot& entries = plan.entries;
    std::vector<SourcePlan> split;
    for (SourcePlan& source : plan.sources) {
        const auto spans = entries::file_generations().spans(source.source_id);
        if (spans.empty()) {
            split.push_back(std::move(source));
            continue;
        }
        // One part per file (a replaced file still written has several spans), one for the spans
        // whose text is gone, and, last, one read by the path for entries older than every span.
        std::vector<SourcePlan> parts;
        std::vector<std::size_t> part_of_span(spans.size());
        constexpr std::size_t kGone = static_cast<std::size_t>(-1);
        const auto new_part = [&](const std::string& path, entries::OpenedFilePtr file) {
            SourcePlan& part = parts.emplace_back();
            part.source_id = source.source_id;
            part.format = source.format;
            part.path = path;
            part.file = std::move(file);
            return parts.size() - 1;
        };
        for (std::size_t i = 0; i < spans.size(); ++i) {
            const auto& origin = spans[i].origin;
            if (origin && origin->kind == Kind::closed) {
                part_of_span[i] = kGone;  // nothing of a closed file can be read
                continue;
            }
            if (!origin || !origin->file) {
                part_of_span[i] = new_part(source.path, nullptr);
                continue;
            }
            const auto same = std::find_if(parts.begin(), parts.end(),
                                           [&](const SourcePlan& p) { return p.file == origin->file; });
            // The file's own descriptor carries a shared offset; its /proc name opens the same
            // file, renamed or deleted, with an offset of its own.
            part_of_span[i] = same != parts.end()
                                  ? static_cast<std::size_t>(same - parts.begin())
                                  : new_part("/proc/self/fd/" + std::to_string(origin->file->fd.get()), origin->file);
        }
        const std::size_t by_path = new_part(source.path, nullptr);
        for (const std::uint32_t pos : source.positions) {
            const std::uint64_t seq = entries.compact(pos).seq();
            const auto after = std::upper_bound(spans.begin(), spans.end(), seq,
                                                [](std::uint64_t s, const auto& span) { return s < span.first_seq; });
            const std::size_t at =
                after == spans.begin() ? by_path : part_of_span[static_cast<std::size_t>(after - spans.begin()) - 1];
            if (at != kGone) parts[at].positions.push_back(pos);
        }
        for (SourcePlan& part : parts) {
            if (!part.positions.empty()) split.push_back(std::move(part));
        }
    }
    plan.sources = std::move(split);
}

}  // namespace

Plan plan_by_source(const storage::SearchSnapshot& snapshot) {
    Plan plan;
    plan.entries = snapshot.entries;
    const storage::EntrySnapshot& entries = plan.entries;

    // Sources are resolved once per ordinal, not once per entry.
    constexpr std::uint32_t kUnresolved = std::numeric_limits<std::uint32_t>::max();
    constexpr std::uint32_t kNoPath = kUnresolved - 1;
    std::vector<std::uint32_t> slot_of_ordinal;

    for (std::size_t pos = 0; pos < entries.size(); ++pos) {
        const storage::CompactEntry& e = entries.compact(pos);
        const std::uint32_t ordinal = e.ordinal();
        if (ordinal >= slot_of_ordinal.size()) slot_of_ordinal.resize(std::size_t{ordinal} + 1, kUnresolved);
        std::uint32_t& slot = slot_of_ordinal[ordinal];
        if (slot == kUnresolved) {
            const base::Uuid& id = entries.source_of(e);
            const auto path = snapshot.paths.find(id);
            if (path == snapshot.paths.end()) {
                slot = kNoPath;
            } else {
                // Ordinals are per id, so one id never gets two slots.
                slot = static_cast<std::uint32_t>(plan.sources.size());
                SourcePlan& source = plan.sources.emplace_back();
                source.source_id = id;
                source.path = path->second;
                if (const auto format = snapshot.formats.find(id); format != snapshot.formats.end()) {
                    source.format = format->second;
                }
            }
        }
        if (slot != kNoPath) plan.sources[slot].positions.push_back(static_cast<std::uint32_t>(pos));
    }

    split_by_file(plan);

    // Append order is file order except after a source re-read its file from the start.
    for (SourcePlan& source : plan.sources) {
        const auto by_offset = [&](std::uint32_t a, std::uint32_t b) {
            return entries.compact(a).start_offset < entries.compact(b).start_offset;
        };
        if (!std::is_sorted(source.positions.begin(), source.positions.end(), by_offset)) {
            std::sort(source.positions.begin(), source.positions.end(), by_offset);
        }
    }
    return plan;
}

}  // namespace trawlex::search::engine
