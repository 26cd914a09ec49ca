/*
 * Looks up, renders and filters parsed fields by key, with the key lists coming from the caller or
 * the format.
 */
#include "parser/field_extract.hpp"

#include "base/json_writer.hpp"

#include <algorithm>

namespace trawlex::parser::field_extract {

std::optional<std::string> first_present_string(const std::vector<std::pair<std::string, std::string>>& map,
                                                const std::vector<std::string>& names) {
    // The order of `names` decides, not that of the pairs: for names a, b the pairs b=1, a=2, a=3
    // give 3.
    for (const auto& name : names) {
        for (auto it = map.rbegin(); it != map.rend(); ++it) {
            if (it->first == name) return it->second;
        }
    }
    return std::nullopt;
}

std::string json_value_as_message(const base::Json& value) {
    // Returned directly because JSON text would add quotes and escapes.
    if (value.is_string()) return value.as_string();
    return base::to_json_text(value);
}

std::string json_value_as_raw_string(const base::Json& value) { return json_value_as_message(value); }

void remove_well_known_json_fields(types::FieldMap& fields, const formats::loader::LoadedFormat& format) {
    // Keys match byte for byte, so "Level" stays when the format lists only "level".
    std::erase_if(fields, [&](const auto& member) { return is_well_known_field(member.first, format); });
}

}  // namespace trawlex::parser::field_extract
