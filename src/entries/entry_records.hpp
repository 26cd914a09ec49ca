#pragma once
// The answers of the context and field commands, with their JSON forms.

#include "base/json.hpp"
#include "base/json_writer.hpp"
#include "types/log_entry.hpp"
#include "types/records.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace trawlex::entries {

// The rows of the same source around one requested entry, oldest first on both sides.
struct ContextResult {
    std::uint64_t match_seq = 0;
    std::vector<types::DisplayEntry> before;
    std::vector<types::DisplayEntry> after;

    friend bool operator==(const ContextResult&, const ContextResult&) = default;
};

// The requested fields that one entry has; names it lacks are absent.
struct EntryFieldValues {
    std::uint64_t seq = 0;
    base::Json::Object values;  // unique names
    types::OmittedByField values_omitted_bytes;  // of the values an answer cut

    friend bool operator==(const EntryFieldValues&, const EntryFieldValues&) = default;
};

// {"matchSeq", "before", "after"}
void write_json(base::JsonWriter& w, const ContextResult& result);
void write_json(base::JsonWriter& w, std::span<const ContextResult> results);
// {"seq", "values", "valuesOmittedBytes" (only when a value was cut)}
void write_json(base::JsonWriter& w, const EntryFieldValues& values);
void write_json(base::JsonWriter& w, std::span<const EntryFieldValues> values);

}  // namespace trawlex::entries
