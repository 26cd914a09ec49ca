#include "search/scan_chunk.hpp"

#include "base/os_error.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"
#include "entries/read_open.hpp"
#include "search/line_reader.hpp"
#include "search/match_input.hpp"

#include <unistd.h>

#include <algorithm>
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

// The continuation lines of the entries that start at one offset, read as one text, and their
// first line, kept while the reader moves past it.
class Continuation {
public:
    // Keeps `first` and reads the lines from `from` while it is below `to`, keeping at most the
    // bytes before `to`; `from` ends past the last line read. The kept first line.
    std::string_view read(std::string_view first, LineReader& reader, std::uint64_t& from, std::uint64_t to) {
        first_.assign(first);
        start_ = from;
        while (from < to) {
            const LineReader::Line line = reader.read_line();
            if (line.length == 0) break;
            const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(line.text.size(), to - from));
            raw_.append(line.text.substr(0, room));
            from += line.length;
            // Past a line cut short the kept bytes no longer stand at their offsets.
            if (line.text.size() < line.length) break;
        }
        return first_;
    }

    // The lines kept up to `end`, without the last line end; empty when none were read.
    std::string_view of(std::uint64_t end) {
        if (raw_.empty() || end <= start_) return {};
        const std::uint64_t length = std::min<std::uint64_t>(end - start_, raw_.size());
        std::string_view lines = std::string_view(raw_).substr(0, static_cast<std::size_t>(length));
        if (!lines.empty() && lines.back() == '\n') lines.remove_suffix(1);
        if (base::is_valid_utf8(lines)) return lines;
        decoded_.clear();
        base::append_lossy_utf8(decoded_, lines);
        return decoded_;
    }

    void clear() {
        // One huge entry does not keep its bytes for the rest of the chunk.
        for (std::string* kept : {&first_, &raw_, &decoded_}) {
            if (kept->capacity() > kReadBufferSize) std::string().swap(*kept);
            else kept->clear();
        }
    }

private:
    std::string first_;
    std::string raw_;      // the bytes from start_ on
    std::string decoded_;  // the lines given out, when they are not valid UTF-8
    std::uint64_t start_ = 0;
};

}  // namespace

void scan_chunk(const std::string& path, ChunkItems items, const formats::loader::LoadedFormat* format,
                const matcher::CompiledMatcher& matcher, const std::atomic<bool>& cancel, const ReportFn& report,
                std::size_t max_line, std::size_t max_entry) {
    const FileHandle file(entries::open_for_read_back(path.c_str()));
    if (file.get() < 0) {
        const int error = errno;
        report(ChunkError(base::os_error_text(error), error));
        return;
    }
    if (items.empty()) return;
    const std::uint64_t first = items.start_offset(0);
    if (first > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        report(ChunkError(base::os_error_text(EINVAL), EINVAL));
        return;
    }
    if (::lseek(file.get(), static_cast<off_t>(first), SEEK_SET) < 0) {
        const int error = errno;
        report(ChunkError(base::os_error_text(error), error));
        return;
    }

    LineReader reader(file.get(), kReadBufferSize, max_line);
    Reports reports(report);
    std::string decoded;      // a line that is not valid UTF-8, decoded lossily
    std::string text_buffer;  // prefix, space and line, when a term asks for them
    Continuation continuation;
    const bool whole_entries = matcher.reads_continuation();
    std::uint64_t tested = 0;  // for the cancel check, whatever the reports do
    std::uint64_t pos = first;
    std::uint64_t next = first;  // start of the next entry
    std::size_t i = 0;
    const std::size_t n = items.size();

    for (;;) {
        if (pos < next) {
            // A line the index did not keep, or the rest of an entry beyond the bound.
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
        std::uint64_t after = pos + read.length;  // where the reader stands
        // The entries that start here, and how far the longest of them reaches: never into the
        // next entry, nor beyond the bound. An entry of one line alone here takes none of this.
        ScanItem item = items[i];
        std::size_t here_end = i + 1;
        bool continued = false;
        if (item.end_offset > after || (here_end < n && items.start_offset(here_end) == pos)) {
            std::uint64_t reach = item.end_offset;
            for (; here_end < n && items.start_offset(here_end) == pos; ++here_end) {
                reach = std::max(reach, items.end_offset(here_end));
            }
            if (here_end < n) reach = std::min(reach, items.start_offset(here_end));
            reach = std::min(reach, pos + std::max<std::uint64_t>(max_entry, read.length));
            if (whole_entries && reach > after) {
                // Continuation lines follow: the first line is kept before the reader moves on.
                line = continuation.read(line, reader, after, reach);
                continued = true;
            }
        }
        // Every entry that starts here is tested against the same lines, each up to its own end.
        for (;;) {
            const std::string_view lines = continued ? continuation.of(item.end_offset) : std::string_view();
            matcher::MatchInput input(line, item.signature, format, text_buffer, lines);
            if (!reports.tested(matcher.matches(input), item.seq)) return;
            ++tested;
            if (tested % kCancelCheckLines == 0 && cancel.load(std::memory_order_relaxed)) {
                if (reports.flush()) report(ChunkCancelled{});
                return;
            }
            if (++i == here_end) break;
            item = items[i];
        }
        if (continued) continuation.clear();
        if (i == n) break;
        next = items.start_offset(i);
        pos = after;
    }
    reports.flush();
}

}  // namespace trawlex::search::engine
