/*
 * Records, per source, which open file each run of entry seqs was read from, so that a seq can be
 * traced back to its descriptor. begin, reading and truncated append runs as the source's task
 * moves between files, retire and forget drop them, and find and spans answer readers. All of them
 * share one map under one mutex. Callers must pass first_seq values that do not go down from call
 * to call, because find does a binary search on them.
 */
#include "entries/file_generations.hpp"

#include <algorithm>
#include <iterator>

namespace trawlex::entries {

std::size_t FileGenerations::open_files(const Generations& gens) {
    std::vector<const OpenedFile*> seen;
    for (const Generation& g : gens) {
        if (!g.file || std::find(seen.begin(), seen.end(), g.file.get()) != seen.end()) continue;
        seen.push_back(g.file.get());
    }
    return seen.size();
}

// `file` must not refer to an element of `gens`: the loop clears matching elements, and later runs
// would then be compared with null.
void FileGenerations::close_runs_of(Generations& gens, const OpenedFilePtr& file) {
    for (Generation& g : gens) {
        if (g.file != file) continue;
        g.file = nullptr;
        g.closed = true;
    }
}

FileGenerations::Origin::Kind FileGenerations::kind_of(const SourceFiles& files, const Generation& g) {
    return g.file == files.current ? Origin::Kind::current : Origin::Kind::replaced;
}

void FileGenerations::begin(const base::Uuid& source_id, OpenedFilePtr file, std::uint64_t first_seq) {
    OpenedFilePtr closing;  // closed after the lock is released
    std::lock_guard lock(mutex_);
    SourceFiles& files = sources_[source_id];
    Generations& gens = files.gens;
    files.current = file;
    gens.push_back(Generation{first_seq, std::move(file)});
    // Distinct files are counted, not runs: with kKeptReplaced at 5, six may stay open, and a
    // seventh makes the oldest go.
    if (open_files(gens) <= kKeptReplaced + 1) return;
    // The file read longest ago goes, with every run of seqs read from it.
    auto oldest = std::find_if(gens.begin(), gens.end(), [](const Generation& g) { return !g.closed; });
    closing = oldest->file;
    close_runs_of(gens, closing);
    merge_closed(gens);
}

bool FileGenerations::reading(const base::Uuid& source_id, const OpenedFilePtr& file, std::uint64_t first_seq) {
    std::lock_guard lock(mutex_);
    auto it = sources_.find(source_id);
    if (it == sources_.end() || !file) return false;
    Generations& gens = it->second.gens;
    // Files are matched by pointer, not by inode, so the caller must pass the same shared object
    // it gave to begin.
    const auto same = [&file](const Generation& g) { return g.file == file; };
    if (std::none_of(gens.begin(), gens.end(), same)) return false;
    // A run that got no seq says nothing: it goes when its file has another run.
    if (gens.size() >= 2 && gens.back().first_seq == first_seq && !gens.back().closed) {
        const OpenedFilePtr& last = gens.back().file;
        // With runs A from 1, B from 50 and A from 80, a call for B at 80 drops the empty last
        // run, then finds B at the back and adds no new run.
        if (std::count_if(gens.begin(), gens.end(), [&last](const Generation& g) { return g.file == last; }) > 1) {
            gens.pop_back();
        }
    }
    if (gens.back().file == file) return true;
    gens.push_back(Generation{first_seq, file});
    return true;
}

bool FileGenerations::holds(const base::Uuid& source_id, const OpenedFilePtr& file) const {
    std::lock_guard lock(mutex_);
    auto it = sources_.find(source_id);
    if (it == sources_.end() || !file) return false;
    const Generations& gens = it->second.gens;
    return std::any_of(gens.begin(), gens.end(), [&file](const Generation& g) { return g.file == file; });
}

void FileGenerations::truncated(const base::Uuid& source_id, std::uint64_t first_seq) {
    std::lock_guard lock(mutex_);
    auto it = sources_.find(source_id);
    if (it == sources_.end() || !it->second.current) return;
    Generations& gens = it->second.gens;
    const OpenedFilePtr& current = it->second.current;
    const auto earlier = [&](const Generation& g) { return g.file == current && g.first_seq < first_seq; };
    // Nothing was numbered since the file was begun: no entry of it to close.
    if (std::none_of(gens.begin(), gens.end(), earlier)) return;
    // The new run is added after the closing, or it would be closed too. A run of A from 1,
    // truncated at 40, becomes closed from 1 and A from 40.
    close_runs_of(gens, current);
    gens.push_back(Generation{first_seq, current});
    merge_closed(gens);
}

void FileGenerations::merge_closed(Generations& gens) {
    // std::unique keeps the first of each group, hence its lowest first_seq: closed from 1, closed
    // from 10, B from 20 becomes closed from 1, B from 20, and seq 12 still lands on a closed run.
    const auto merged = std::unique(gens.begin(), gens.end(), [](const Generation& a, const Generation& b) {
        return !a.file && !b.file && a.closed == b.closed;
    });
    gens.erase(merged, gens.end());
}

void FileGenerations::retire(const base::Uuid& source_id) {
    // Declared before the lock so that it is destroyed after the unlock: descriptors whose last
    // reference it holds are not closed under the mutex.
    SourceFiles closing;
    std::lock_guard lock(mutex_);
    auto it = sources_.find(source_id);
    if (it == sources_.end()) return;
    closing = std::move(it->second);
    Generations gens;
    bool any_closed = false;
    for (const Generation& g : closing.gens) {
        // The current file's entries are read by the path again; those of replaced files are gone.
        const bool by_path = !g.closed && g.file == closing.current;
        any_closed = any_closed || !by_path;
        gens.push_back(Generation{g.first_seq, nullptr, !by_path});
    }
    if (!any_closed) {
        sources_.erase(it);
        return;
    }
    merge_closed(gens);
    it->second = SourceFiles{std::move(gens), nullptr};
}

void FileGenerations::forget(const base::Uuid& source_id) {
    SourceFiles closing;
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
    const Generations& gens = it->second.gens;
    // The last generation that began at or before the seq.
    auto after = std::upper_bound(gens.begin(), gens.end(), seq,
                                  [](std::uint64_t s, const Generation& g) { return s < g.first_seq; });
    if (after == gens.begin()) return std::nullopt;
    const Generation& g = *std::prev(after);
    if (g.closed) return Origin{Origin::Kind::closed, nullptr};
    if (!g.file) return std::nullopt;
    return Origin{kind_of(it->second, g), g.file};
}

std::vector<FileGenerations::Span> FileGenerations::spans(const base::Uuid& source_id) const {
    std::vector<Span> out;
    std::lock_guard lock(mutex_);
    auto it = sources_.find(source_id);
    if (it == sources_.end()) return out;
    // The file pointer copied into a span keeps its descriptor open for the reader even when the
    // file is closed here meanwhile.
    for (const Generation& g : it->second.gens) {
        std::optional<Origin> origin;
        if (g.closed) origin = Origin{Origin::Kind::closed, nullptr};
        else if (g.file) origin = Origin{kind_of(it->second, g), g.file};
        out.push_back(Span{g.first_seq, std::move(origin)});
    }
    return out;
}

FileGenerations& file_generations() {
    static FileGenerations generations;
    return generations;
}

}  // namespace trawlex::entries
