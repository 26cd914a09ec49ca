#pragma once
// The files one read call touches: each distinct path is opened once, read with positioned
// reads, and closed when the call ends. Nothing is kept between calls. An entry of a file source
// is read from the file it was indexed from, which the source keeps open (file_generations.hpp),
// whatever its path names now.

#include "base/result.hpp"
#include "base/uuid.hpp"
#include "entries/file_generations.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trawlex::entries {

// One entry is never read back beyond this many bytes; a longer entry is read truncated.
inline constexpr std::size_t kMaxEntryBytes = std::size_t{16} << 20;

// What reading an entry gives once its text can no longer be read: the file it came from was
// truncated in place, or closed as one of too many replaced files. Not a file error: the entry
// is still there, only its text is not.
base::Error text_gone_error();
bool is_text_gone(const base::Error& error);

// The file one entry is read from: its source's recorded path, and the entry's source and seq
// to tell which of the files that path has named it came from.
struct EntryFile {
    const std::string& path;
    base::Uuid source_id;  // nil: the path as it stands
    std::uint64_t seq = 0;
};

class OpenFiles {
public:
    OpenFiles() = default;
    ~OpenFiles();
    OpenFiles(const OpenFiles&) = delete;
    OpenFiles& operator=(const OpenFiles&) = delete;

    // The bytes from `start` up to `end` (at most kMaxEntryBytes of them); shorter, or empty,
    // where the file ends earlier. Each read fails with text_gone_error() for an entry whose text
    // is gone.
    base::Result<std::string> read_range(const EntryFile& file, std::uint64_t start, std::uint64_t end);
    // The bytes from `start` up to and including the next line feed, or up to the end of the
    // file (at most kMaxEntryBytes).
    base::Result<std::string> read_line(const EntryFile& file, std::uint64_t start);

    // One entry's bytes as read_range (end > start) or read_line (otherwise) would give them.
    struct Range {
        EntryFile file;
        std::uint64_t start = 0;
        std::uint64_t end = 0;
    };
    // The bytes of every range, in the order given, each the same as its own read would give.
    // The ranges are read in file order, and ranges close to each other with one read of the
    // block that holds them: a page of rows costs a few reads instead of one each.
    std::vector<base::Result<std::string>> read_ranges(std::span<const Range> ranges);

    // When this call could open none of the files it needed: the errno of a failed open; else 0.
    // A file that is gone is not counted: its entries read as empty, with nothing left to show.
    int open_failure() const { return opened_any_ ? 0 : open_error_; }

private:
    struct File {
        std::string path;
        int fd = -1;     // -1 when the open failed
        int error = 0;   // errno of the failed open
    };
    // Bounds the descriptors one call holds, whatever number of sources it reads.
    static constexpr std::size_t kMaxOpen = 32;

    // -1 for an entry whose text is gone.
    base::Result<int> descriptor(const EntryFile& file);
    base::Result<const File*> open_path(const std::string& path);
    std::vector<base::Result<std::string>> read_ranges_held(std::span<const Range> ranges);
    int hold(OpenedFilePtr file);

    std::vector<File> files_;  // in opening order
    bool opened_any_ = false;
    int open_error_ = 0;  // of the first failed open of a file that is there
    bool defer_close_ = false;
    std::vector<int> deferred_close_;
    // The source's files read in this call, kept alive until it ends.
    std::vector<OpenedFilePtr> held_;
};

}  // namespace trawlex::entries
