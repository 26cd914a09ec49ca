/*
 * Turns requests and responses into single JSON objects, and into lines when a line feed is added.
 * The write functions open the object, let a visitor add the members of the variant held, and
 * close it. The key order, the spelling and the choice of which keys to leave out are relied on by
 * written_row, which compares entry and context lines literally, so a change here has to be made
 * there too.
 */
#include "base/json_writer.hpp"
#include "ipc/protocol.hpp"
#include "types/records_json.hpp"

namespace trawlex::ipc {

namespace {

using base::JsonWriter;

// An absent value is written as null instead of dropping the key: a tail request without `last`
// ends in "last":null.
void optional_u64(JsonWriter& w, std::string_view key, const std::optional<std::uint64_t>& v) {
    w.key(key);
    if (v) w.u64(*v);
    else w.null();
}

struct RequestWriter {
    JsonWriter& w;
    void operator()(const SourcesRequest&) const { w.key("cmd").string("sources"); }
    void operator()(const TailRequest& r) const {
        w.key("cmd").string("tail");
        w.key("source_id").string(r.source_id);
        optional_u64(w, "last", r.last);
    }
    void operator()(const QueryRequest& r) const {
        w.key("cmd").string("query");
        w.key("query").string(r.query);
        optional_u64(w, "context", r.context);
        optional_u64(w, "limit", r.limit);
        optional_u64(w, "offset", r.offset);
    }
    void operator()(const HistogramRequest& r) const {
        w.key("cmd").string("histogram");
        optional_u64(w, "bucket_count", r.bucket_count);
    }
};

// std::visit needs an overload for each response type, so a new one fails to compile until it is
// added here.
struct ResponseWriter {
    JsonWriter& w;
    void operator()(const SourcesResponse& r) const {
        w.key("type").string("sources");
        w.key("sources");
        types::write_json(w, std::span<const types::SourceInfo>(r.sources));
    }
    void operator()(const EntryResponse& r) const {
        w.key("type").string("entry");
        // Written member by member because the keys differ from those of the entries inside a
        // context row: timestamp_ms here, timestampMs there.
        w.key("seq").u64(r.entry.seq);
        w.key("timestamp_ms").i64(r.entry.timestamp_ms);
        w.key("level");
        types::write_json(w, r.entry.level);
        w.key("message").string(r.entry.message);
        // The key appears only when true; written_row accepts no "text_gone":false.
        if (r.entry.text_gone) w.key("text_gone").boolean(true);
        w.key("source_id").string(r.entry.source_id.to_string());
    }
    void operator()(const ContextResponse& r) const {
        w.key("type").string("context");
        w.key("match_seq").u64(r.match_seq);
        w.key("before");
        types::write_json(w, std::span<const types::DisplayEntry>(r.before));
        w.key("after");
        types::write_json(w, std::span<const types::DisplayEntry>(r.after));
    }
    void operator()(const DoneResponse& r) const {
        w.key("type").string("done");
        w.key("total_matches").u64(r.total_matches);
        w.key("lines_scanned").u64(r.lines_scanned);
    }
    void operator()(const HistogramResponse& r) const {
        w.key("type").string("histogram");
        w.key("buckets");
        entries::write_json(w, std::span<const entries::HistogramBucket>(r.buckets));
    }
    void operator()(const ErrorResponse& r) const {
        w.key("type").string("error");
        w.key("message").string(r.message);
    }
};

}  // namespace

std::string write_request(const CliRequest& request) {
    std::string out;
    JsonWriter w(out);
    w.begin_object();
    std::visit(RequestWriter{w}, request);
    w.end_object();
    return out;
}

std::string write_response(const CliResponse& response) {
    std::string out;
    append_response(out, response);
    return out;
}

// Adds to what `out` already holds, so the query handler can gather many rows in one block. The
// line feed is left to the caller.
void append_response(std::string& out, const CliResponse& response) {
    JsonWriter w(out);
    w.begin_object();
    std::visit(ResponseWriter{w}, response);
    w.end_object();
}

std::string request_line(const CliRequest& request) { return write_request(request) + '\n'; }

std::string response_line(const CliResponse& response) {
    std::string out;
    append_response(out, response);
    out.push_back('\n');
    return out;
}

}  // namespace trawlex::ipc
