#pragma once
#include "base/json.hpp"
#include "base/uuid.hpp"
#include "types/log_level.hpp"
#include "types/timestamp.hpp"

#include <optional>
#include <string>

namespace trawlex::types {

// The fields of an entry: unique keys; their order carries no meaning.
using FieldMap = base::Json::Object;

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

    // The member named `name`, or null.
    const base::Json* field(std::string_view name) const;
};

}  // namespace trawlex::types
