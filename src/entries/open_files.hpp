#pragma once
// The files one read call touches: each distinct path is opened once, read with positioned
// reads, and closed when the call ends. Nothing is kept between calls.

#include "base/result.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trawlex::entries {

// One entry is never read back beyond this many bytes; a longer entry is read truncated.
inline constexpr std::size_t kMaxEntryBytes = std::size_t{16} << 20;

class OpenFiles {
public:
    OpenFiles() = default;
    ~OpenFiles();
    OpenFiles(const OpenFiles&) = delete;
    OpenFiles& operator=(const OpenFiles&) = delete;

    // The bytes from `start` up to `end` (at most kMaxEntryBytes of them); shorter, or empty,
    // where the file ends earlier.
    base::Result<std::string> read_range(const std::string& path, std::uint64_t start, std::uint64_t end);
    // The bytes from `start` up to and including the next line feed, or up to the end of the
    // file (at most kMaxEntryBytes).
    base::Result<std::string> read_line(const std::string& path, std::uint64_t start);

private:
    struct File {
        std::string path;
        int fd = -1;     // -1 when the open failed
        int error = 0;   // errno of the failed open
    };
    // Bounds the descriptors one call holds, whatever number of sources it reads.
    static constexpr std::size_t kMaxOpen = 32;

    base::Result<int> descriptor(const std::string& path);

    std::vector<File> files_;  // in opening order
};

}  // namespace trawlex::entries
