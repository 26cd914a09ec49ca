#pragma once
#include "base/json.hpp"
#include "base/uuid.hpp"
#include "types/log_level.hpp"
#include "types/timestamp.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trawlex::types {

// The fields of an entry: unique keys; their order carries no meaning.
using FieldMap = base::Json::Object;

// Per field name, the bytes left out of its value; only cut values are listed.
using OmittedByField = std::vector<std::pair<std::string, std::uint64_t>>;

// One entry parsed in full from its line.
struct LogEntry {
    std::uint64_t seq = 0;
    Timestamp timestamp;
    std::optional<std::string> timestamp_raw;
    LogLevel level = LogLevel::Unknown;
    std::string message;
    base::Uuid source_id;
    std::string raw;
    FieldMap fields;
    std::string format;
    // Bytes left out of `message`, `raw` and the field values when an answer cut them; 0 (or
    // none listed) when whole.
    std::uint64_t message_omitted_bytes = 0;
    std::uint64_t raw_omitted_bytes = 0;
    OmittedByField fields_omitted_bytes;

    // The member named `name`, or null.
    const base::Json* field(std::string_view name) const;
};

}  // namespace trawlex::types
