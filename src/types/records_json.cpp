/*
 * Writes the records as JSON and reads two of them back. A writer emits keys in the order of its
 * statements, and the overloads for spans call the one for a single record. A reader first splits
 * the value into its required fields, placed in the order of `kFields`, then converts them one by
 * one through `take` and returns the first error. The key spellings in the writers and in the
 * readers' tables have to agree, since nothing else ties them together.
 */
#include "types/records_json.hpp"

#include "base/json_record.hpp"

#include <fmt/format.h>

namespace trawlex::types {

using base::JsonWriter;

namespace {

void write_uuid(JsonWriter& w, const base::Uuid& id) { w.string(id.to_string()); }

base::Result<base::Uuid> read_uuid(const base::Json& v) {
    // A value that is not a string fails here with a type error, so only text reaches the UUID
    // parser.
    auto text = base::read_string(v);
    if (!text) return text.take_error();
    return base::Uuid::parse(*text);
}

// Prefixes a field's reading error with nothing: the messages already name what went wrong.
template <class T>
bool take(base::Result<T> r, T& out, base::Error& error) {
    // On failure `out` keeps its old value and the error moves to the caller's variable. The bool
    // result lets callers chain calls with ||, which stops at the first failure, so `error` holds
    // that one and is not overwritten by a later field.
    if (!r) {
        error = r.take_error();
        return false;
    }
    out = std::move(r).value();
    return true;
}

// The omitted-bytes keys are written only for a text that was cut.
void write_omitted(JsonWriter& w, const char* key, std::uint64_t bytes) {
    if (bytes > 0) w.key(key).u64(bytes);
}

void write_omitted(JsonWriter& w, const char* key, const OmittedByField& bytes) {
    // An empty map writes no key at all, not an empty object.
    if (bytes.empty()) return;
    w.key(key).begin_object();
    for (const auto& [name, n] : bytes) w.key(name).u64(n);
    w.end_object();
}

}  // namespace

void write_json(JsonWriter& w, LogLevel level) { w.string(level_name(level)); }

void write_json(JsonWriter& w, const LogEntry& e) {
    // The timestamp is formatted into a buffer of its own because `append_rfc3339` appends to a
    // string, while the writer takes a finished value.
    std::string ts;
    append_rfc3339(ts, e.timestamp);
    w.begin_object();
    w.key("seq").u64(e.seq);
    w.key("timestamp").string(ts);
    // The key is written before the choice, so an entry without the raw text still has it, as
    // null.
    w.key("timestampRaw");
    if (e.timestamp_raw) w.string(*e.timestamp_raw);
    else w.null();
    w.key("level").string(level_name(e.level));
    w.key("message").string(e.message);
    write_omitted(w, "messageOmittedBytes", e.message_omitted_bytes);
    w.key("sourceId");
    write_uuid(w, e.source_id);
    w.key("raw").string(e.raw);
    write_omitted(w, "rawOmittedBytes", e.raw_omitted_bytes);
    w.key("fields").begin_object();
    // Members come out in the iteration order of `fields`; with none, the object is written empty.
    for (const auto& [k, v] : e.fields) w.key(k).value(v);
    w.end_object();
    write_omitted(w, "fieldsOmittedBytes", e.fields_omitted_bytes);
    w.key("format").string(e.format);
    w.end_object();
}

void write_json(JsonWriter& w, const DisplayEntry& row) {
    w.begin_object();
    w.key("seq").u64(row.seq);
    w.key("timestampMs").i64(row.timestamp_ms);
    w.key("level").string(level_name(row.level));
    w.key("message").string(row.message);
    // Written only when true: an ordinary row's JSON is what it always was.
    if (row.text_gone) w.key("textGone").boolean(true);
    write_omitted(w, "messageOmittedBytes", row.message_omitted_bytes);
    w.key("sourceId");
    write_uuid(w, row.source_id);
    w.end_object();
}

void write_json(JsonWriter& w, const SourceInfo& s) {
    w.begin_object();
    w.key("id");
    write_uuid(w, s.id);
    w.key("name").string(s.name);
    w.key("sourceType").string(s.source_type);
    w.key("status").string(s.status);
    w.key("entryCount").u64(s.entry_count);
    // Unlike the absent optionals of a channel message, which become null, an absent reason leaves
    // out its key.
    if (s.reason) w.key("reason").string(*s.reason);
    w.end_object();
}

void write_json(JsonWriter& w, const ChannelMessage& message) {
    // The braces around the object are written once for all alternatives, and each branch writes
    // `type` first, which tells the receiver which keys follow. The branches need `if constexpr`:
    // with a plain `if`, each would be compiled for every alternative and fail on members that the
    // other types do not have.
    std::visit(
        [&w](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            w.begin_object();
            if constexpr (std::is_same_v<M, SourceStatusMessage>) {
                w.key("type").string("sourceStatus");
                w.key("sourceId");
                write_uuid(w, m.source_id);
                w.key("status").string(m.status);
                w.key("message");
                if (m.message) w.string(*m.message);
                else w.null();
                w.key("progress");
                if (m.progress) w.f32(*m.progress);
                else w.null();
            } else if constexpr (std::is_same_v<M, TotalCountMessage>) {
                w.key("type").string("totalCount");
                w.key("total").u64(m.total);
            } else {
                // This branch takes whatever the tests above did not name, so a new alternative of
                // the variant needs its own branch before it.
                w.key("type").string("formatDetected");
                w.key("displayFields").begin_array();
                for (const auto& f : m.display_fields) w.string(f);
                w.end_array();
                w.key("hasLevel").boolean(m.has_level);
                w.key("format").string(m.format);
            }
            w.end_object();
        },
        message);
}

void write_json(JsonWriter& w, const SearchMessage& message) {
    std::visit(
        [&w](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            w.begin_object();
            if constexpr (std::is_same_v<M, SearchBatch>) {
                w.key("type").string("batch");
                w.key("seqs").begin_array();
                // A batch without matches still writes `seqs`, as an empty array, beside its
                // scanned count.
                for (auto s : m.seqs) w.u64(s);
                w.end_array();
                w.key("linesScanned").u64(m.lines_scanned);
            } else if constexpr (std::is_same_v<M, SearchComplete>) {
                w.key("type").string("complete");
                w.key("totalMatches").u64(m.total_matches);
                w.key("linesScanned").u64(m.lines_scanned);
            } else if constexpr (std::is_same_v<M, SearchCancelled>) {
                // A cancelled search carries no data: its whole JSON is {"type":"cancelled"}.
                w.key("type").string("cancelled");
            } else {
                w.key("type").string("error");
                w.key("message").string(m.message);
            }
            w.end_object();
        },
        message);
}

void write_json(JsonWriter& w, std::span<const DisplayEntry> rows) {
    w.begin_array();
    // Each row goes through the single-row overload, so a row in a list has the same form as one
    // written alone. An empty span gives [].
    for (const auto& row : rows) write_json(w, row);
    w.end_array();
}

void write_json(JsonWriter& w, std::span<const SourceInfo> sources) {
    w.begin_array();
    for (const auto& s : sources) write_json(w, s);
    w.end_array();
}

base::Result<SourceInfo> read_source_info(const base::Json& v) {
    // The order here fixes the indexes used below: f[2] is `sourceType` and f[4] is `entryCount`.
    // Moving a name without moving its index would put one field's value into another.
    static constexpr std::array<std::string_view, 5> kFields = {"id", "name", "sourceType", "status", "entryCount"};
    auto fields = base::read_record_fields(v, "SourceInfo", kFields);
    if (!fields) return fields.take_error();
    const auto& f = *fields;
    SourceInfo s;
    base::Error error;
    // The chain runs left to right and ends at the first field that fails; the partly filled `s`
    // is then dropped and only the error is returned.
    if (!take(read_uuid(*f[0]), s.id, error) || !take(base::read_string(*f[1]), s.name, error) ||
        !take(base::read_string(*f[2]), s.source_type, error) || !take(base::read_string(*f[3]), s.status, error) ||
        !take(base::read_u64(*f[4]), s.entry_count, error)) {
        return error;
    }
    // Optional: written only for a source that gave a reason.
    if (const base::Json* reason = v.is_object() ? v.find("reason") : nullptr; reason != nullptr && !reason->is_null()) {
        // The text goes into a plain string first because `take` needs a `std::string` to fill,
        // while `reason` is an optional that stays empty unless the reading succeeds.
        std::string text;
        if (!take(base::read_string(*reason), text, error)) return error;
        s.reason = std::move(text);
    }
    return s;
}

base::Result<DisplayEntry> read_display_entry(const base::Json& v) {
    // These are the keys a row must have. `textGone` is not among them because the writer leaves
    // it out of ordinary rows; it is looked up by name further down.
    static constexpr std::array<std::string_view, 5> kFields = {"seq", "timestampMs", "level", "message", "sourceId"};
    auto fields = base::read_record_fields(v, "DisplayEntry", kFields);
    if (!fields) return fields.take_error();
    const auto& f = *fields;
    DisplayEntry row;
    base::Error error;
    if (!take(base::read_u64(*f[0]), row.seq, error) || !take(base::read_i64(*f[1]), row.timestamp_ms, error) ||
        !take(read_log_level(*f[2]), row.level, error) || !take(base::read_string(*f[3]), row.message, error) ||
        !take(read_uuid(*f[4]), row.source_id, error)) {
        return error;
    }
    // Only an object can be searched by key, so a row given in another form keeps the default
    // false. A null here is handed to `read_bool`, not taken as absent as it is for a source's
    // reason.
    if (const base::Json* gone = v.is_object() ? v.find("textGone") : nullptr) {
        if (!take(base::read_bool(*gone), row.text_gone, error)) return error;
    }
    return row;
}

}  // namespace trawlex::types
