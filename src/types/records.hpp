#pragma once
// The small records that the back end sends: table rows, listed sources, and the messages of
// source and search channels.

#include "base/uuid.hpp"
#include "types/log_level.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace trawlex::types {

struct DisplayEntry {
    std::uint64_t seq = 0;
    std::int64_t timestamp_ms = 0;
    LogLevel level = LogLevel::Unknown;
    std::string message;
    base::Uuid source_id;
    // Bytes of the message left out of `message` (cut to a bound, or never read); 0 when whole.
    std::uint64_t message_omitted_bytes = 0;
    // The entry's text can no longer be read (its file was truncated in place, or closed): the
    // message is empty for that reason, not because the entry has none.
    bool text_gone = false;

    friend bool operator==(const DisplayEntry&, const DisplayEntry&) = default;
};

struct SourceInfo {
    base::Uuid id;
    std::string name;
    std::string source_type;
    std::string status;
    std::uint64_t entry_count = 0;
    // What the source said beside its status, as the page shows it; written only when present.
    std::optional<std::string> reason = std::nullopt;

    friend bool operator==(const SourceInfo&, const SourceInfo&) = default;
};

// Message types have constructors: braced temporaries inside co_await are miscompiled by g++ 12.
struct SourceStatusMessage {
    SourceStatusMessage(base::Uuid id, std::string status_text, std::optional<float> progress_value = std::nullopt,
                        std::optional<std::string> message_text = std::nullopt)
        : source_id(id), status(std::move(status_text)), message(std::move(message_text)), progress(progress_value) {}
    base::Uuid source_id;
    std::string status;
    std::optional<std::string> message;  // what the user should know beside the status ("exited with code 3")
    std::optional<float> progress;
};

struct TotalCountMessage {
    explicit TotalCountMessage(std::uint64_t count) : total(count) {}
    std::uint64_t total;
};

struct FormatDetectedMessage {
    FormatDetectedMessage(std::vector<std::string> fields, bool level, std::string name)
        : display_fields(std::move(fields)), has_level(level), format(std::move(name)) {}
    std::vector<std::string> display_fields;
    bool has_level;
    std::string format;
};

using ChannelMessage = std::variant<SourceStatusMessage, TotalCountMessage, FormatDetectedMessage>;

struct SearchBatch {
    SearchBatch(std::vector<std::uint64_t> matched, std::uint64_t scanned)
        : seqs(std::move(matched)), lines_scanned(scanned) {}
    std::vector<std::uint64_t> seqs;
    std::uint64_t lines_scanned;
};

struct SearchComplete {
    SearchComplete(std::uint64_t matches, std::uint64_t scanned) : total_matches(matches), lines_scanned(scanned) {}
    std::uint64_t total_matches;
    std::uint64_t lines_scanned;
};

struct SearchCancelled {};

// The search could not read all it had to: it ends with this instead of `complete`.
struct SearchError {
    explicit SearchError(std::string text) : message(std::move(text)) {}
    std::string message;
};

using SearchMessage = std::variant<SearchBatch, SearchComplete, SearchCancelled, SearchError>;

}  // namespace trawlex::types
