#include "search/plan.hpp"

#include <algorithm>
#include <limits>

namespace trawlex::search::engine {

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
