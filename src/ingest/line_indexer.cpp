#include "ingest/line_indexer.hpp"

#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "formats/registry.hpp"
#include "ingest/continuation.hpp"
#include "parser/line_parts.hpp"
#include "parser/parse_line.hpp"
#include "parser/scratch_limit.hpp"
#include "types/signature.hpp"
#include "types/timestamp.hpp"

#include <utility>

namespace trawlex::ingest {

using formats::loader::FileType;
using formats::loader::FormatPtr;
using formats::loader::LoadedFormat;

namespace {

// A file's initial read is detected from at most this many non-blank lines, and from fewer when
// they already hold this much text: a few long lines tell the format, and holding more would
// keep that much of the file in memory.
constexpr std::size_t kDetectLines = 20;
constexpr std::size_t kDetectBytes = std::size_t{16} << 20;
// Entries of a file's lines before its first time wait for that time; a file that shows none
// for this many entries gives them the time of opening, so that they neither fill memory nor
// hold back the read's batches.
constexpr std::size_t kMaxWaitingEntries = 65536;

struct BufferedLine {
    std::string text;  // terminator removed, valid UTF-8
    std::uint64_t offset = 0;
    std::uint64_t length = 0;  // as received, terminator included
    std::optional<std::int64_t> timestamp_ms;
};

std::string_view strip_terminators(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

bool is_blank(std::string_view text) {
    if (text.empty()) return true;
    const auto first = static_cast<unsigned char>(text.front());
    if (first < 0x80 && !base::is_white_space(first)) return false;
    return base::trim_white_space_start(text).empty();
}

bool is_text_kind(const LoadedFormat& f) {
    return f.file_type == FileType::text || f.file_type == FileType::plaintext;
}

// The parser leaves the timestamp empty when the line has none it can read; that means now.
std::int64_t parsed_millis(const parser::LineParts& parts) {
    return parts.timestamp ? parts.timestamp->to_millis() : types::Timestamp::now().to_millis();
}

}  // namespace

struct LineIndexer::State {
    base::Uuid source_id;
    std::shared_ptr<SeqCounter> seq_counter;
    std::optional<std::string> file_name;
    FormatPtr format;
    types::Timestamp time_reference;
    // The time given to lines before the source's first time when no time follows them.
    std::int64_t opened_ms = 0;
    std::vector<BufferedLine> buffered_lines;
    std::size_t buffered_bytes = 0;
    std::optional<types::IndexEntry> pending;
    // The pending entry is made of lines before the source's first time, and takes the time of
    // the entry after it.
    bool pending_waits = false;
    // Entries handed out before the first time was known, in order, waiting for it.
    std::vector<types::IndexEntry> waiting;
    // The time of the last entry made; none before the first. A line that cannot join the entry
    // before it (that entry was handed out, or the format does not parse the line) starts one of
    // its own of this time.
    std::optional<std::int64_t> last_ms;
    std::string decoded;       // the lossy decoding of the current line, when it is not UTF-8
    std::string ansi_scratch;  // a message without its escapes
    // Lines are passed over while this is set (see pass_over_leading_continuations).
    bool passing_over = false;
    std::optional<std::uint64_t> first_independent;

    // A file's lines keep their order in time: a text line without a time takes the time of the
    // line before it. A stream's take the time they come, which keeps their order already.
    bool timeless_lines_follow() const { return file_name.has_value(); }

    void detect_and_process_buffer(LineIndexOutput& out);
    void process_line(std::uint64_t offset, std::uint64_t length, std::string_view text,
                      std::optional<std::int64_t> timestamp_ms, LineIndexOutput& out);
    // Whether a parsed line joins the pending entry. `parts` is the line's time-and-level parse;
    // only its values are read afterwards, not its views.
    bool continues_pending(std::string_view text, const parser::LineParts& parts);
    // Whether a parsed line would join some pending entry: continues_pending for an entry of
    // any timestamp.
    bool may_continue(std::string_view text, const parser::LineParts& parts);
    // A line that does not start an entry of the format (it does not parse, or it is a line of a
    // multi-line entry): it joins the pending entry, or starts one of its own.
    void fold_line(std::uint64_t offset, std::uint64_t end, std::string_view text);
    // The next entry of the source, numbered from the shared counter.
    types::IndexEntry new_entry(std::uint64_t offset, std::uint64_t end, std::int64_t timestamp_ms,
                                std::string_view text, types::LogLevel level);
    void extend_pending(std::uint64_t end, std::string_view text);
    // Hands out the pending entry; one that waits for a time waits on among the handed out.
    void hand_out_pending(LineIndexOutput& out);
    // The source's first time is known: what waited for it is handed out, in order, with it.
    void release_waiting(std::int64_t timestamp_ms, LineIndexOutput& out);
};

void LineIndexer::State::detect_and_process_buffer(LineIndexOutput& out) {
    // Taken out first so that no buffered text outlives this call.
    const std::vector<BufferedLine> lines = std::exchange(buffered_lines, {});
    buffered_bytes = 0;
    std::vector<std::string_view> texts;
    texts.reserve(lines.size());
    for (const auto& l : lines) texts.push_back(l.text);
    std::optional<std::string_view> name;
    if (file_name) name = *file_name;

    format = formats::registry::get().detect(texts, name);
    out.format_detected = format;
    for (const auto& l : lines) process_line(l.offset, l.length, l.text, l.timestamp_ms, out);
}

void LineIndexer::State::process_line(std::uint64_t offset, std::uint64_t length, std::string_view text,
                                      std::optional<std::int64_t> timestamp_ms, LineIndexOutput& out) {
    const LoadedFormat& f = *format;
    const std::uint64_t end = offset + length;
    const bool text_kind = is_text_kind(f);

    // Lines of a multi-line format that do not start an entry belong to the one before them.
    // For the text kind the parse below answers that itself (it succeeds exactly when some
    // pattern matches), so the patterns are not searched twice.
    const bool parse_decides_start = f.file_type == FileType::text;
    if (f.multiline && !parse_decides_start && !parser::line_matches_format(text, f)) {
        fold_line(offset, end, text);
        return;
    }

    parser::LineParts parts;
    const bool parsed = parser::parse_parts(text, f, parser::Detail::time_level, parts, nullptr, time_reference);
    // No line that holds text is lost: one the format does not parse goes with the entry before it.
    if (!parsed) {
        fold_line(offset, end, text);
        return;
    }

    if (pending && text_kind && continues_pending(text, parts)) {
        extend_pending(end, text);
        return;
    }
    const bool takes_time_before = text_kind && !parts.timestamp_raw && !timestamp_ms && timeless_lines_follow();
    // Nothing is pending while lines are passed over, so the lines above were passed over too.
    if (passing_over) {
        if (text_kind && may_continue(text, parts)) return;
        if (takes_time_before) return;
        passing_over = false;
        first_independent = offset;
    }

    // A supplied time (a Docker engine's) stands in only for a line that has no time text.
    std::optional<std::int64_t> millis;
    if (takes_time_before) {
        millis = last_ms;
    } else {
        millis = parts.timestamp_raw || !timestamp_ms ? parsed_millis(parts) : *timestamp_ms;
    }
    if (millis) {
        release_waiting(*millis, out);
    } else {
        hand_out_pending(out);
    }
    types::IndexEntry entry = new_entry(offset, end, millis.value_or(opened_ms), text, parts.level);

    // Only an entry that later lines may join is held back; a text line without a time never
    // absorbs what follows.
    if (f.multiline || (text_kind && parts.timestamp_raw)) {
        pending = entry;
        pending_waits = !millis;
    } else if (!millis) {
        waiting.push_back(entry);
        if (waiting.size() >= kMaxWaitingEntries) release_waiting(opened_ms, out);
    } else {
        out.entries.push_back(entry);
    }
}

bool LineIndexer::State::continues_pending(std::string_view text, const parser::LineParts& parts) {
    // A line with its own time joins only an entry of the same millisecond. The time is tested
    // first: it needs no message, which costs a deeper parse.
    if (parts.timestamp_raw) {
        if (base::trim_white_space(*parts.timestamp_raw).empty()) return false;
        if (parsed_millis(parts) != pending->timestamp_ms) return false;
    }
    parser::LineParts with_message;
    if (!parser::parse_parts(text, *format, parser::Detail::message, with_message, nullptr, time_reference)) {
        return false;
    }
    return looks_like_continuation(with_message.message, ansi_scratch);
}

bool LineIndexer::State::may_continue(std::string_view text, const parser::LineParts& parts) {
    if (parts.timestamp_raw && base::trim_white_space(*parts.timestamp_raw).empty()) return false;
    parser::LineParts with_message;
    if (!parser::parse_parts(text, *format, parser::Detail::message, with_message, nullptr, time_reference)) {
        return false;
    }
    return looks_like_continuation(with_message.message, ansi_scratch);
}

void LineIndexer::State::fold_line(std::uint64_t offset, std::uint64_t end, std::string_view text) {
    if (pending) {
        extend_pending(end, text);
        return;
    }
    // Its outcome depends on the lines before the piece.
    if (passing_over) return;
    // Its entry was handed out already, so the line can no longer join it: it starts one of its
    // own, placed right after that one in time, which the lines after it may join. Lines before
    // the source's first entry do the same, and take the time of the entry after them.
    pending = new_entry(offset, end, last_ms.value_or(opened_ms), text, types::LogLevel::Unknown);
    pending_waits = !last_ms;
}

types::IndexEntry LineIndexer::State::new_entry(std::uint64_t offset, std::uint64_t end, std::int64_t timestamp_ms,
                                                std::string_view text, types::LogLevel level) {
    types::IndexEntry entry;
    entry.source_id = source_id;
    entry.start_offset = offset;
    entry.end_offset = end;
    entry.seq = seq_counter->fetch_add(1, std::memory_order_relaxed);
    entry.timestamp_ms = timestamp_ms;
    entry.signature = types::signature(text);
    entry.level = level;
    return entry;
}

void LineIndexer::State::extend_pending(std::uint64_t end, std::string_view text) {
    pending->end_offset = end;
    pending->signature |= types::signature(text);
}

void LineIndexer::State::hand_out_pending(LineIndexOutput& out) {
    if (!pending) return;
    if (pending_waits) {
        waiting.push_back(*pending);
    } else {
        out.entries.push_back(*pending);
    }
    pending.reset();
    pending_waits = false;
}

void LineIndexer::State::release_waiting(std::int64_t timestamp_ms, LineIndexOutput& out) {
    for (auto& e : waiting) {
        e.timestamp_ms = timestamp_ms;
        out.entries.push_back(e);
    }
    waiting.clear();
    if (pending && pending_waits) pending->timestamp_ms = timestamp_ms;
    pending_waits = false;
    hand_out_pending(out);
    last_ms = timestamp_ms;
}

LineIndexer::LineIndexer(base::Uuid source_id, std::shared_ptr<SeqCounter> seq_counter,
                         std::optional<std::string> file_name, FormatPtr format,
                         std::optional<types::Timestamp> time_reference)
    : state_(std::make_unique<State>()) {
    state_->source_id = source_id;
    state_->seq_counter = std::move(seq_counter);
    state_->file_name = std::move(file_name);
    state_->format = std::move(format);
    const types::Timestamp now = types::Timestamp::now();
    state_->time_reference = time_reference.value_or(now);
    state_->opened_ms = now.to_millis();
}

LineIndexer::~LineIndexer() = default;
LineIndexer::LineIndexer(LineIndexer&&) noexcept = default;
LineIndexer& LineIndexer::operator=(LineIndexer&&) noexcept = default;

void LineIndexer::push_line(std::uint64_t offset, std::string_view line, std::optional<Progress> progress,
                            std::optional<std::int64_t> timestamp_ms, LineIndexOutput& out) {
    State& s = *state_;
    // What one huge line left in the scratch space is given back, not kept for the source's life.
    parser::release_if_large(s.decoded);
    parser::release_if_large(s.ansi_scratch);
    const std::uint64_t length = line.size();
    std::string_view text = strip_terminators(offset == 0 ? base::without_byte_order_mark(line) : line);
    // Offsets stay those of the bytes received; only the text that is parsed and hashed is
    // repaired.
    if (!base::is_valid_utf8(text)) {
        s.decoded.clear();
        base::append_lossy_utf8(s.decoded, text);
        text = s.decoded;
    }
    if (is_blank(text)) return;

    if (s.format) {
        s.process_line(offset, length, text, timestamp_ms, out);
        return;
    }
    s.buffered_lines.push_back(BufferedLine{std::string(text), offset, length, timestamp_ms});
    s.buffered_bytes += text.size();
    // Streams (no progress) are detected from their first line; a file's initial read from its
    // first lines, or from all of them when it ends sooner.
    const bool read_to_end = progress && progress->bytes_read >= progress->total_bytes;
    const bool enough = s.buffered_lines.size() >= kDetectLines || s.buffered_bytes >= kDetectBytes;
    if (!progress || enough || read_to_end) s.detect_and_process_buffer(out);
}

LineIndexOutput LineIndexer::push_line(std::uint64_t offset, std::string_view line, std::optional<Progress> progress,
                                       std::optional<std::int64_t> timestamp_ms) {
    LineIndexOutput out;
    push_line(offset, line, progress, timestamp_ms, out);
    return out;
}

void LineIndexer::finish(LineIndexOutput& out) {
    State& s = *state_;
    if (!s.format && !s.buffered_lines.empty()) s.detect_and_process_buffer(out);
    // No time came after the lines that waited for one.
    if (!s.waiting.empty() || s.pending_waits) s.release_waiting(s.opened_ms, out);
    if (s.pending) s.last_ms = s.pending->timestamp_ms;
    s.hand_out_pending(out);
}

LineIndexOutput LineIndexer::finish() {
    LineIndexOutput out;
    finish(out);
    return out;
}

std::optional<types::IndexEntry> LineIndexer::take_pending() {
    state_->pending_waits = false;
    return std::exchange(state_->pending, std::nullopt);
}

std::optional<std::int64_t> first_entry_time(const std::vector<types::IndexEntry>& handed_out,
                                             const std::optional<types::IndexEntry>& held) {
    if (!handed_out.empty()) return handed_out.front().timestamp_ms;
    if (held) return held->timestamp_ms;
    return std::nullopt;
}

void LineIndexer::continue_entry(const types::IndexEntry& entry) { continue_after(entry, entry.timestamp_ms); }

void LineIndexer::end_entries_before(std::int64_t next_ms, LineIndexOutput& out) {
    State& s = *state_;
    if (!s.last_ms) {
        s.release_waiting(next_ms, out);
        return;
    }
    s.hand_out_pending(out);
}

void LineIndexer::continue_after(std::optional<types::IndexEntry> pending, std::int64_t last_ms) {
    State& s = *state_;
    s.pending = std::move(pending);
    s.pending_waits = false;
    s.last_ms = last_ms;
}

void LineIndexer::follow_finished_entry(std::int64_t timestamp_ms) { continue_after(std::nullopt, timestamp_ms); }

std::optional<std::int64_t> LineIndexer::finished_entry_time() const { return state_->last_ms; }

bool LineIndexer::holds_entry() const { return state_->pending.has_value() || !state_->waiting.empty(); }

void LineIndexer::read_times_against(types::Timestamp time_reference) { state_->time_reference = time_reference; }

void LineIndexer::pass_over_leading_continuations() {
    state_->passing_over = true;
    state_->first_independent.reset();
}

std::optional<std::uint64_t> LineIndexer::first_independent_line() const { return state_->first_independent; }

const FormatPtr& LineIndexer::format() const { return state_->format; }

const base::Uuid& LineIndexer::source_id() const { return state_->source_id; }

types::Timestamp LineIndexer::time_reference() const { return state_->time_reference; }

}  // namespace trawlex::ingest
