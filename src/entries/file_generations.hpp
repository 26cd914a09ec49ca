#pragma once
// The files a file source has read its entries from. Its path may come to name another file, or
// none (a log rotated by rename, with or without a new file at the path); every entry must still
// be read from the file it came from. The source's task records each file it starts reading, the
// first one included, with the first seq it may give an entry of that file, and keeps that file
// and a few replaced ones open here, whether they are still on disk or not; read-back and search
// ask which file an entry's seq belongs to and read it through the descriptor kept for it. A
// replaced file that its writer goes on writing to (until it is told to reopen the path) is still
// read, so its seqs may come in runs between those of the current file: the task says which file
// it reads before each run. A file truncated in place no longer holds what its earlier entries
// were read from: their text is gone, as that of a replaced file closed to keep the bound.

#include "base/unique_fd.hpp"
#include "base/uuid.hpp"
#include "types/timestamp.hpp"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace trawlex::entries {

// One open file and which file it is, so that a path can be checked against it.
struct OpenedFile {
    OpenedFile(base::UniqueFd file, dev_t dev, ino_t ino, types::Timestamp modified_at = {})
        : fd(std::move(file)), device(dev), inode(ino), modified(modified_at) {}

    base::UniqueFd fd;
    dev_t device;
    ino_t inode;
    // Its modification time when it was opened: what times without a year in it are read against.
    types::Timestamp modified;

    bool same_file(dev_t dev, ino_t ino) const { return device == dev && inode == ino; }
};

using OpenedFilePtr = std::shared_ptr<const OpenedFile>;

class FileGenerations {
public:
    // Replaced files kept open per source besides the one it reads; beyond this the oldest is
    // closed. Logrotate keeps four rotated copies by default: the rows of every one of them stay
    // readable, with one to spare. A deleted file's space comes back once it is closed.
    static constexpr std::size_t kKeptReplaced = 5;

    // Where an entry is read from.
    struct Origin {
        enum class Kind {
            current,   // the file the task reads now (`file`)
            replaced,  // a file the task read before (`file`, still open)
            closed,    // a replaced file no longer kept, or a truncated one: its text is gone
        };
        Kind kind;
        OpenedFilePtr file;  // null for closed
    };

    // `file` is what the source reads from now on; its entries have seqs from `first_seq` on.
    // The file read before becomes a replaced one.
    void begin(const base::Uuid& source_id, OpenedFilePtr file, std::uint64_t first_seq);
    // The entries from `first_seq` on come from `file` again, the current file or a replaced one
    // still kept; false, and nothing recorded, when it is not kept (any more).
    bool reading(const base::Uuid& source_id, const OpenedFilePtr& file, std::uint64_t first_seq);
    // Whether `file` is one of the source's files still kept open.
    bool holds(const base::Uuid& source_id, const OpenedFilePtr& file) const;
    // The current file was truncated: its entries before `first_seq` are closed, and those from
    // `first_seq` on are read from it again.
    void truncated(const base::Uuid& source_id, std::uint64_t first_seq);
    // The task has ended without being stopped: its files are closed. Entries of replaced files
    // then read as closed ones do; the others by the path again. Forgets the source when it never
    // changed files.
    void retire(const base::Uuid& source_id);
    // The source is gone: forgets it entirely; its files close once no read holds them.
    void forget(const base::Uuid& source_id);

    // None when the source is not recorded here: its entries are read by its path.
    std::optional<Origin> find(const base::Uuid& source_id, std::uint64_t seq) const;

    // Where the entries from `first_seq` on (up to the next span's) are read; none: by the path.
    struct Span {
        std::uint64_t first_seq;
        std::optional<Origin> origin;
    };
    // The source's spans oldest first, for readers of many entries at once (a search); empty when
    // the source is not recorded here, and then every entry is read by the path.
    std::vector<Span> spans(const base::Uuid& source_id) const;

private:
    // One run of seqs read from one file; a file has several while a replaced one is still written.
    struct Generation {
        std::uint64_t first_seq;
        OpenedFilePtr file;  // null once closed, or once the task has ended
        bool closed = false;  // without a file and not closed: read by the path
    };
    // Oldest first. A closed generation stands for every closed one up to the next open one, so
    // no two closed ones are neighbours; one lies between open ones where a file was truncated.
    using Generations = std::vector<Generation>;
    struct SourceFiles {
        Generations gens;
        OpenedFilePtr current;  // the file begun last; null once the task has ended
    };

    // Merges closed neighbours into the first of them, and neighbours read by the path.
    static void merge_closed(Generations& gens);
    static std::size_t open_files(const Generations& gens);
    // Every run read from `file` is closed: nothing of it can be read back any more.
    static void close_runs_of(Generations& gens, const OpenedFilePtr& file);
    static Origin::Kind kind_of(const SourceFiles& files, const Generation& g);

    mutable std::mutex mutex_;
    std::unordered_map<base::Uuid, SourceFiles, base::UuidHash> sources_;
};

// The process's one record, shared by the file tasks and read-back.
FileGenerations& file_generations();

}  // namespace trawlex::entries
