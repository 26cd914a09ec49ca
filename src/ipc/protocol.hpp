#pragma once
// The command-line bridge's line protocol: one request line from the client, answer lines from
// the app, each a compact JSON record ending in a line feed. Both sides read and write through
// these functions so the two ends cannot drift apart.

#include "base/result.hpp"
#include "entries/histogram_bucket.hpp"
#include "types/records.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace trawlex::ipc {

// Requests ("cmd"). Absent optionals are written as null; the server applies the defaults.
struct SourcesRequest {
    friend bool operator==(const SourcesRequest&, const SourcesRequest&) = default;
};

struct TailRequest {
    std::string source_id;              // the user's text, unchecked; the server parses the UUID
    std::optional<std::uint64_t> last;  // null: 100

    friend bool operator==(const TailRequest&, const TailRequest&) = default;
};

struct QueryRequest {
    std::string query;                     // the JSON text of a QueryNode
    std::optional<std::uint64_t> context;  // null: 0 (plain entry lines)
    std::optional<std::uint64_t> limit;    // null: no limit
    std::optional<std::uint64_t> offset;   // null: 0

    friend bool operator==(const QueryRequest&, const QueryRequest&) = default;
};

struct HistogramRequest {
    std::optional<std::uint64_t> bucket_count;  // null: 50

    friend bool operator==(const HistogramRequest&, const HistogramRequest&) = default;
};

using CliRequest = std::variant<SourcesRequest, TailRequest, QueryRequest, HistogramRequest>;

// Responses ("type").
struct SourcesResponse {
    std::vector<types::SourceInfo> sources;

    friend bool operator==(const SourcesResponse&, const SourcesResponse&) = default;
};

// One entry; on the wire its keys are seq, timestamp_ms, level, message, source_id.
struct EntryResponse {
    types::DisplayEntry entry;

    friend bool operator==(const EntryResponse&, const EntryResponse&) = default;
};

struct ContextResponse {
    std::uint64_t match_seq = 0;
    std::vector<types::DisplayEntry> before;
    std::vector<types::DisplayEntry> after;

    friend bool operator==(const ContextResponse&, const ContextResponse&) = default;
};

struct DoneResponse {
    std::uint64_t total_matches = 0;
    std::uint64_t lines_scanned = 0;

    friend bool operator==(const DoneResponse&, const DoneResponse&) = default;
};

struct HistogramResponse {
    std::vector<entries::HistogramBucket> buckets;

    friend bool operator==(const HistogramResponse&, const HistogramResponse&) = default;
};

struct ErrorResponse {
    std::string message;

    friend bool operator==(const ErrorResponse&, const ErrorResponse&) = default;
};

using CliResponse = std::variant<SourcesResponse, EntryResponse, ContextResponse, DoneResponse, HistogramResponse,
                                 ErrorResponse>;

// The compact JSON of a record, without the line feed. Never fails.
std::string write_request(const CliRequest& request);
std::string write_response(const CliResponse& response);

// write_response() appended to `out`, for writers of many lines.
void append_response(std::string& out, const CliResponse& response);

// The same followed by the line feed: what goes on the wire.
std::string request_line(const CliRequest& request);
std::string response_line(const CliResponse& response);

// Reads one line (white space at both ends is removed first; a line feed may still be on it).
// The error's message is the reader's text, e.g. "missing field `source_id`" or
// "unknown variant `x`, expected one of `sources`, `tail`, `query`, `histogram` at line 1 column 12".
// An empty line fails too ("EOF while parsing a value ..."); the server answers it with nothing,
// so it should check for emptiness (after trimming) before calling.
base::Result<CliRequest> read_request(std::string_view line);
base::Result<CliResponse> read_response(std::string_view line);

// White space (Unicode) removed at both ends, as both readers do first.
std::string_view trim_line(std::string_view line);

}  // namespace trawlex::ipc
