#include "entries/file_generations.hpp"

#include <algorithm>
#include <iterator>

namespace trawlex::entries {

void FileGenerations::begin(const base::Uuid& source_id, OpenedFilePtr file, std::uint64_t first_seq) {
    OpenedFilePtr closing;  // closed after the lock is released
    std::lock_guard lock(mutex_);
    Generations& gens = sources_[source_id];
    gens.push_back(Generation{first_seq, std::move(file)});
    const auto open = static_cast<std::size_t>(std::count_if(gens.begin(), gens.end(), [](const Generation& g) { return !g.closed; }));
    if (open <= kKeptReplaced + 1) return;
    auto oldest = std::find_if(gens.begin(), gens.end(), [](const Generation& g) { return !g.closed; });
    closing = std::move(oldest->file);
    oldest->closed = true;
    merge_closed(gens);
}

void FileGenerations::truncated(const base::Uuid& source_id, std::uint64_t first_seq) {
    std::lock_guard lock(mutex_);
    auto it = sources_.find(source_id);
    if (it == sources_.end() || it->second.empty()) return;
    Generations& gens = it->second;
    Generation& current = gens.back();
    // Nothing was numbered since the file was begun: no entry of it to close.
    if (current.first_seq >= first_seq) return;
    OpenedFilePtr file = std::move(current.file);
    current.closed = true;
    gens.push_back(Generation{first_seq, std::move(file)});
    merge_closed(gens);
}

void FileGenerations::merge_closed(Generations& gens) {
    const auto merged = std::unique(gens.begin(), gens.end(),
                                    [](const Generation& a, const Generation& b) { return a.closed && b.closed; });
    gens.erase(merged, gens.end());
}

void FileGenerations::retire(const base::Uuid& source_id) {
    Generations closing;
    std::lock_guard lock(mutex_);
    auto it = sources_.find(source_id);
    if (it == sources_.end()) return;
    closing = std::move(it->second);
    if (closing.size() < 2) {
        sources_.erase(it);
        return;
    }
    it->second = Generations{Generation{closing.front().first_seq, nullptr, true},
                             Generation{closing.back().first_seq, nullptr, false}};
}

void FileGenerations::forget(const base::Uuid& source_id) {
    Generations closing;
    std::lock_guard lock(mutex_);
    auto it = sources_.find(source_id);
    if (it == sources_.end()) return;
    closing = std::move(it->second);
    sources_.erase(it);
}

std::optional<FileGenerations::Origin> FileGenerations::find(const base::Uuid& source_id, std::uint64_t seq) const {
    std::lock_guard lock(mutex_);
    auto it = sources_.find(source_id);
    if (it == sources_.end()) return std::nullopt;
    const Generations& gens = it->second;
    // The last generation that began at or before the seq.
    auto after = std::upper_bound(gens.begin(), gens.end(), seq,
                                  [](std::uint64_t s, const Generation& g) { return s < g.first_seq; });
    if (after == gens.begin()) return std::nullopt;
    const Generation& g = *std::prev(after);
    if (g.closed) return Origin{Origin::Kind::closed, nullptr};
    if (!g.file) return std::nullopt;
    return Origin{after == gens.end() ? Origin::Kind::current : Origin::Kind::replaced, g.file};
}

std::vector<FileGenerations::Span> FileGenerations::spans(const base::Uuid& source_id) const {
    std::vector<Span> out;
    std::lock_guard lock(mutex_);
    auto it = sources_.find(source_id);
    if (it == sources_.end()) return out;
    const Generations& gens = it->second;
    for (std::size_t i = 0; i < gens.size(); ++i) {
        const Generation& g = gens[i];
        std::optional<Origin> origin;
        const auto kind = i + 1 < gens.size() ? Origin::Kind::replaced : Origin::Kind::current;
        if (g.closed) origin = Origin{Origin::Kind::closed, nullptr};
        else if (g.file) origin = Origin{kind, g.file};
        out.push_back(Span{g.first_seq, std::move(origin)});
    }
    return out;
}

FileGenerations& file_generations() {
    static FileGenerations generations;
    return generations;
}

}  // namespace trawlex::entries
