#pragma once
// Small helpers over parsed field maps.

#include "base/json.hpp"
#include "formats/loaded_format.hpp"
#include "types/log_entry.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trawlex::parser::field_extract {

// The value of the first of `names` that the pairs hold (the last pair of a repeated key).
std::optional<std::string> first_present_string(const std::vector<std::pair<std::string, std::string>>& map,
                                                const std::vector<std::string>& names);

// A string's own text; any other value's compact JSON text.
std::string json_value_as_message(const base::Json& value);
std::string json_value_as_raw_string(const base::Json& value);

// Whether the key is named by the format's timestamp, level or body field lists. Inline: the
// parsers ask it for every field of every line.
inline bool is_well_known_field(std::string_view key, const formats::loader::LoadedFormat& format) {
    for (const auto* list : {&format.timestamp_fields, &format.level_fields, &format.body_fields}) {
        for (const auto& name : *list) {
            if (name == key) return true;
        }
    }
    return false;
}

// Drops every key named by the format's timestamp, level or body field lists.
void remove_well_known_json_fields(types::FieldMap& fields, const formats::loader::LoadedFormat& format);

}  // namespace trawlex::parser::field_extract
