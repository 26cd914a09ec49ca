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

// Drops every key named by the format's timestamp, level or body field lists.
void remove_well_known_json_fields(types::FieldMap& fields, const formats::loader::LoadedFormat& format);

}  // namespace trawlex::parser::field_extract
