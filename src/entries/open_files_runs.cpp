#include "base/os_error.hpp"
#include "entries/open_files.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>

namespace trawlex::entries {

namespace {

constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
// A one-line entry is first looked for within this many bytes, as read_line does.
constexpr std::uint64_t kLineGuess = 4096;
// Ranges this close are read together: copying the bytes between them is cheaper than a read.
constexpr std::uint64_t kMaxGap = 16 * 1024;
constexpr std::uint64_t kMaxBlock = 1024 * 1024;

struct Wanted {
    int fd;
    std::uint64_t start;
    std::uint64_t end;  // of the bytes known to be wanted
    std::size_t index;  // in the caller's list
    bool line;
};

// [start, start + size) into `out`, or fewer bytes where the file ends. `out` is reused from
// block to block: a fresh buffer of this size would be mapped and faulted in every time.
base::Result<std::string_view> read_block(int fd, std::uint64_t start, std::uint64_t size, std::vector<char>& out) {
    if (out.size() < size) out.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out.data() + done, static_cast<std::size_t>(size) - done,
                                  static_cast<off_t>(start + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return base::make_error(base::os_error_text(errno));
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return std::string_view(out.data(), done);
}

}  // namespace

std::vector<base::Result<std::string>> OpenFiles::read_ranges(std::span<const Range> ranges) {
    // The descriptors taken first are read from later: none may close in between.
    defer_close_ = true;
    std::vector<base::Result<std::string>> out = read_ranges_held(ranges);
    defer_close_ = false;
    for (const int fd : deferred_close_) ::close(fd);
    deferred_close_.clear();
    return out;
}

std::vector<base::Result<std::string>> OpenFiles::read_ranges_held(std::span<const Range> ranges) {
    std::vector<base::Result<std::string>> out(ranges.size(), base::Result<std::string>(std::string()));
    std::vector<Wanted> wanted;
    wanted.reserve(ranges.size());
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const Range& r = ranges[i];
        auto fd = descriptor(r.file);
        if (!fd) {
            out[i] = fd.take_error();
            continue;
        }
        if (*fd < 0) {
            out[i] = text_gone_error();
            continue;
        }
        if (r.start > kMaxOffset) {
            out[i] = base::make_error(base::os_error_text(EINVAL));
            continue;
        }
        const bool line = r.end <= r.start;
        const std::uint64_t room = std::min<std::uint64_t>(kMaxEntryBytes, kMaxOffset - r.start);
        const std::uint64_t size = line ? std::min(kLineGuess, room) : std::min(r.end - r.start, room);
        wanted.push_back({*fd, r.start, r.start + size, i, line});
    }
    std::sort(wanted.begin(), wanted.end(), [](const Wanted& a, const Wanted& b) {
        return a.fd != b.fd ? a.fd < b.fd : a.start != b.start ? a.start < b.start : a.index < b.index;
    });

    std::vector<char> buffer;
    for (std::size_t first = 0; first < wanted.size();) {
        // The run: ranges of one file, each starting close to where the block so far ends.
        const std::uint64_t block_start = wanted[first].start;
        std::uint64_t block_end = wanted[first].end;
        std::size_t last = first + 1;
        while (last < wanted.size() && wanted[last].fd == wanted[first].fd &&
               wanted[last].start <= block_end + kMaxGap &&
               std::max(block_end, wanted[last].end) - block_start <= kMaxBlock) {
            block_end = std::max(block_end, wanted[last].end);
            ++last;
        }
        auto block = read_block(wanted[first].fd, block_start, block_end - block_start, buffer);
        const bool at_file_end = block && block->size() < block_end - block_start;
        for (std::size_t k = first; k < last; ++k) {
            const Wanted& w = wanted[k];
            const Range& r = ranges[w.index];
            if (!block) {
                out[w.index] = block.error();
                continue;
            }
            const std::uint64_t have_end = block_start + block->size();
            const std::size_t from = static_cast<std::size_t>(std::min(w.start, have_end) - block_start);
            if (!w.line) {
                const std::size_t to = static_cast<std::size_t>(std::min(w.end, have_end) - block_start);
                out[w.index] = std::string(block->substr(from, to - from));
                continue;
            }
            // The line ends at the next line feed in the block, within the entry's bound.
            const std::uint64_t bound = w.start + std::min<std::uint64_t>(kMaxEntryBytes, kMaxOffset - w.start);
            const std::size_t to = static_cast<std::size_t>(std::min(bound, have_end) - block_start);
            if (const void* nl = std::memchr(block->data() + from, '\n', to - from)) {
                const auto end = static_cast<std::size_t>(static_cast<const char*>(nl) - block->data()) + 1;
                out[w.index] = std::string(block->substr(from, end - from));
            } else if (at_file_end || bound <= have_end) {
                out[w.index] = std::string(block->substr(from, to - from));
            } else {
                out[w.index] = read_line(r.file, r.start);  // longer than the block holds
            }
        }
        first = last;
    }
    return out;
}

}  // namespace trawlex::entries
