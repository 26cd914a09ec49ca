#pragma once
// The expression texts of field comparisons. Each accepts the JSON form ("f": value) and the
// key=value form of the canonical prefix, field name and value matched literally and without
// regard to case.

#include <string>
#include <string_view>

namespace trawlex::search::matcher {

// The field equals the value (eq, notEq).
std::string equals_expression(std::string_view field, std::string_view value);

// The field's value holds the value (contains).
std::string contains_expression(std::string_view field, std::string_view value);

// Each occurrence of the field with its value captured: group 1 a JSON string's content, group 2
// a JSON number, group 3 a quoted key=value value, group 4 a bare one.
std::string occurrence_expression(std::string_view field);

}  // namespace trawlex::search::matcher
