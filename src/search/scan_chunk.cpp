#include "search/scan_chunk.hpp"

#include "base/os_error.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"
#include "search/line_reader.hpp"
#include "search/match_input.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace trawlex::search::engine {

namespace {

using FileHandle = base::UniqueFd;

// Pending matches and the lines tested since the last report.
class Reports {
public:
    explicit Reports(const ReportFn& report) : report_(report) { pending_.reserve(kBatchMatches); }

    // Counts one tested line; false once nobody reads the reports.
    bool tested(bool matched, std::uint64_t seq) {
        ++lines_;
        if (matched) pending_.push_back(seq);
        if (pending_.size() >= kBatchMatches || lines_ >= kReportEveryLines) return flush();
        return true;
    }

    bool flush() {
        if (pending_.empty() && lines_ == 0) return true;
        std::vector<std::uint64_t> seqs = std::move(pending_);
        pending_ = {};
        pending_.reserve(kBatchMatches);
        const std::uint64_t lines = lines_;
        lines_ = 0;
        return report_(ChunkBatch(std::move(seqs), lines));
    }

private:
    const ReportFn& report_;
    std::vector<std::uint64_t> pending_;
    std::uint64_t lines_ = 0;
};

}  // namespace

void scan_chunk(const std::string& path, ChunkItems items, const formats::loader::LoadedFormat* format,
                const matcher::CompiledMatcher& matcher, const std::atomic<bool>& cancel, const ReportFn& report,
                std::size_t max_line) {
    const FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        report(ChunkError(base::os_error_text(errno)));
        return;
    }
    if (items.empty()) return;
    const std::uint64_t first = items.start_offset(0);
    if (first > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        report(ChunkError(base::os_error_text(EINVAL)));
        return;
    }
    if (::lseek(file.get(), static_cast<off_t>(first), SEEK_SET) < 0) {
        report(ChunkError(base::os_error_text(errno)));
        return;
    }

    LineReader reader(file.get(), kReadBufferSize, max_line);
    Reports reports(report);
    std::string decoded;      // a line that is not valid UTF-8, decoded lossily
    std::string text_buffer;  // prefix, space and line, when a term asks for them
    std::uint64_t tested = 0;  // for the cancel check, whatever the reports do
    std::uint64_t pos = first;
    std::uint64_t next = first;  // start of the next entry
    std::size_t i = 0;
    const std::size_t n = items.size();

    for (;;) {
        if (pos < next) {
            // A continuation line, or a line the index did not keep.
            const std::uint64_t length = reader.skip_line();
            if (length == 0) break;
            pos += length;
            continue;
        }
        // Entries whose offset fell inside the line before are not at a line start (the file
        // changed since indexing): they are not found.
        while (i < n && items.start_offset(i) < pos) ++i;
        if (i == n) break;
        next = items.start_offset(i);
        if (next != pos) continue;

        const LineReader::Line read = reader.read_line();
        if (read.length == 0) break;
        // What begins the file is tested without a byte-order mark, as it was indexed.
        const std::string_view raw = pos == 0 ? base::without_byte_order_mark(read.text) : read.text;
        std::string_view line = raw;
        if (!base::is_valid_utf8(raw)) {
            decoded.clear();
            base::append_lossy_utf8(decoded, raw);
            line = decoded;
        }
        // Every entry that starts here is tested against the same text.
        do {
            const ScanItem item = items[i];
            matcher::MatchInput input(line, item.signature, format, text_buffer);
            if (!reports.tested(matcher.matches(input), item.seq)) return;
            ++tested;
            if (tested % kCancelCheckLines == 0 && cancel.load(std::memory_order_relaxed)) {
                if (reports.flush()) report(ChunkCancelled{});
                return;
            }
            ++i;
        } while (i < n && items.start_offset(i) == pos);
        if (i == n) break;
        next = items.start_offset(i);
        pos += read.length;
    }
    reports.flush();
}

}  // namespace trawlex::search::engine
