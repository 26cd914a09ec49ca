/*
 * Writes the answers of the context and field commands as JSON objects, and lists of them as
 * arrays by calling the single-object overload for each element. Each call emits one complete JSON
 * value, so a caller can place it after a key or inside an array.
 */
#include "entries/entry_records.hpp"

#include "types/records_json.hpp"

namespace trawlex::entries {

void write_json(base::JsonWriter& w, const ContextResult& result) {
    w.begin_object();
    w.key("matchSeq").u64(result.match_seq);
    w.key("before");
    types::write_json(w, std::span<const types::DisplayEntry>(result.before));
    w.key("after");
    types::write_json(w, std::span<const types::DisplayEntry>(result.after));
    w.end_object();
}

void write_json(base::JsonWriter& w, std::span<const ContextResult> results) {
    w.begin_array();
    for (const auto& r : results) write_json(w, r);
    w.end_array();
}

void write_json(base::JsonWriter& w, const EntryFieldValues& values) {
    w.begin_object();
    w.key("seq").u64(values.seq);
    w.key("values").begin_object();
    for (const auto& [name, value] : values.values) w.key(name).value(value);
    w.end_object();
    // Left out altogether when nothing was cut, so a reader must take a missing key as no
    // omissions, not as an error.
    if (!values.values_omitted_bytes.empty()) {
        w.key("valuesOmittedBytes").begin_object();
        for (const auto& [name, bytes] : values.values_omitted_bytes) w.key(name).u64(bytes);
        w.end_object();
    }
    w.end_object();
}

void write_json(base::JsonWriter& w, std::span<const EntryFieldValues> values) {
    w.begin_array();
    for (const auto& v : values) write_json(w, v);
    w.end_array();
}

}  // namespace trawlex::entries
