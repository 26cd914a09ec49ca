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
        // One part per span and, last, one read by the path for entries older than every span.
        std::vector<SourcePlan> parts(spans.size() + 1);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            parts[i].source_id = source.source_id;
            parts[i].format = source.format;
            parts[i].path = source.path;
            if (i == spans.size()) continue;
            if (const auto& origin = spans[i].origin; origin && origin->file) {
                // The file's own descriptor carries a shared offset; its /proc name opens the same
                // file, renamed or deleted, with an offset of its own.
                parts[i].path = "/proc/self/fd/" + std::to_string(origin->file->fd.get());
                parts[i].file = origin->file;
            }
        }
        for (const std::uint32_t pos : source.positions) {
            const std::uint64_t seq = entries.compact(pos).seq();
            const auto after = std::upper_bound(spans.begin(), spans.end(), seq,
                                                [](std::uint64_t s, const auto& span) { return s < span.first_seq; });
            const std::size_t at =
                after == spans.begin() ? spans.size() : static_cast<std::size_t>(after - spans.begin()) - 1;
            parts[at].positions.push_back(pos);
        }
        for (std::size_t i = 0; i < parts.size(); ++i) {
            // Nothing of a closed file can be read.
            if (i < spans.size() && spans[i].origin && spans[i].origin->kind == Kind::closed) continue;
            if (!parts[i].positions.empty()) split.push_back(std::move(parts[i]));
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
