#pragma once
// The JSON forms of the shared records: compact, keys in a fixed order, every key present
// (absent optionals as null) but the omitted-bytes keys, which only a cut text has.

#include "base/json.hpp"
#include "base/json_writer.hpp"
#include "base/result.hpp"
#include "types/log_entry.hpp"
#include "types/records.hpp"

#include <span>
#include <string>

namespace trawlex::types {

void write_json(base::JsonWriter& w, LogLevel level);
void write_json(base::JsonWriter& w, const LogEntry& entry);
void write_json(base::JsonWriter& w, const DisplayEntry& row);
void write_json(base::JsonWriter& w, const SourceInfo& source);
void write_json(base::JsonWriter& w, const ChannelMessage& message);
void write_json(base::JsonWriter& w, const SearchMessage& message);
void write_json(base::JsonWriter& w, std::span<const DisplayEntry> rows);
void write_json(base::JsonWriter& w, std::span<const SourceInfo> sources);

template <class T>
std::string to_json(const T& record) {
    std::string out;
    base::JsonWriter w(out);
    write_json(w, record);
    return out;
}

base::Result<SourceInfo> read_source_info(const base::Json& v);
base::Result<DisplayEntry> read_display_entry(const base::Json& v);

}  // namespace trawlex::types
