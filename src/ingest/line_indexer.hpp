#pragma once
// Turns one source's lines, each with its byte offset, into index entries without keeping their
// text: detects the format from the first lines, folds continuation lines into the entry before
// them, and numbers entries from the app's shared counter. No line that holds text is left out:
// one that the format does not parse goes with the entry before it, or starts one of its own of
// that entry's time (of the next entry's, before the source's first).

#include "base/uuid.hpp"
#include "formats/loaded_format.hpp"
#include "types/index_entry.hpp"
#include "types/timestamp.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trawlex::ingest {

using SeqCounter = std::atomic<std::uint64_t>;

struct LineIndexOutput {
    std::vector<types::IndexEntry> entries;      // finished, in order
    formats::loader::FormatPtr format_detected;  // set only by the call that detected
};

struct Progress {
    std::uint64_t bytes_read = 0;
    std::uint64_t total_bytes = 0;
};

class LineIndexer {
public:
    // With a format given the indexer never detects (a file's tail reads). Times without a year
    // are read against `time_reference`, the one time the source recorded for that (a file's
    // modification time when opened); without one, the time the indexer is made (a stream's
    // start).
    LineIndexer(base::Uuid source_id, std::shared_ptr<SeqCounter> seq_counter,
                std::optional<std::string> file_name = std::nullopt, formats::loader::FormatPtr format = nullptr,
                std::optional<types::Timestamp> time_reference = std::nullopt);
    ~LineIndexer();
    LineIndexer(LineIndexer&&) noexcept;
    LineIndexer& operator=(LineIndexer&&) noexcept;

    // One line as read (terminator included, any bytes), in file order; finished entries and a
    // detected format are appended to `out`.
    void push_line(std::uint64_t offset, std::string_view line, std::optional<Progress> progress,
                   std::optional<std::int64_t> timestamp_ms, LineIndexOutput& out);
    LineIndexOutput push_line(std::uint64_t offset, std::string_view line, std::optional<Progress> progress,
                              std::optional<std::int64_t> timestamp_ms);

    // Ends a reading pass: detects from what is buffered and hands out the pending entry. The
    // format stays and more lines may follow; none of them joins an entry handed out before: a
    // line that would have joined it starts an entry of its own, of its time and of no level.
    // Entries of lines before the source's first time that still wait for one take the time of
    // opening.
    void finish(LineIndexOutput& out);
    LineIndexOutput finish();

    // The time of the last entry made, handed out or not; none before the first.
    std::optional<std::int64_t> finished_entry_time() const;
    // Carries on where another indexer's finish handed out an entry of `timestamp_ms`: the lines
    // that follow are taken as that indexer would take them next.
    void follow_finished_entry(std::int64_t timestamp_ms);
    // Whether an entry is held for the lines that may still join it, or for the time of the
    // entry after it.
    bool holds_entry() const;
    // Times without a year are read against this from now on (another file of the same source).
    void read_times_against(types::Timestamp time_reference);

    // A file's initial read indexes its pieces apart and joins them in file order: these pass an
    // entry that may still grow from one piece's indexer to the next's.
    // The pending entry, taken out without ending the pass; none when there is none.
    std::optional<types::IndexEntry> take_pending();
    // Lets the lines that follow join `entry` as if they had come right after its lines.
    void continue_entry(const types::IndexEntry& entry);
    // Where the next piece's own entries begin, the first of them of `next_ms`: hands out the
    // pending entry, and what waited for the source's first time with that time.
    void end_entries_before(std::int64_t next_ms, LineIndexOutput& out);
    // After a piece whose last entry was of `last_ms`, and whose `pending` entry may still grow:
    // the lines that follow are taken as the piece's indexer would take them next.
    void continue_after(std::optional<types::IndexEntry> pending, std::int64_t last_ms);
    // For a piece read without the lines before it (the format must be given): lines at its start
    // whose outcome depends on the lines before them (an entry pending there, or its time) are
    // passed over, to be indexed again once those are known, up to the first line whose outcome
    // does not.
    void pass_over_leading_continuations();
    // Where that first line starts; none while every line so far was passed over.
    std::optional<std::uint64_t> first_independent_line() const;

    const formats::loader::FormatPtr& format() const;
    const base::Uuid& source_id() const;
    types::Timestamp time_reference() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The time of the first entry that a piece's indexer made, from what it handed out (in the order
// it made them) and the entry it still holds; none when it made none.
std::optional<std::int64_t> first_entry_time(const std::vector<types::IndexEntry>& handed_out,
                                             const std::optional<types::IndexEntry>& held);

}  // namespace trawlex::ingest
