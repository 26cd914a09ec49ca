#pragma once
// The definition file format: what one named definition may say, read strictly by type.

#include "base/json.hpp"
#include "base/result.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trawlex::formats::schema {

struct RegexDef {
    std::string pattern;
};

struct SampleLine {
    std::string line;
    std::optional<std::string> level;
};

// Every key is optional and null counts as absent. Object-valued keys keep their file order.
struct FormatDef {
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::optional<std::string> file_type;
    std::optional<std::string> file_pattern;
    std::optional<bool> multiline;
    std::optional<std::vector<std::pair<std::string, RegexDef>>> regex;
    std::optional<std::string> timestamp_field;
    std::optional<std::string> level_field;
    std::optional<std::string> body_field;
    std::optional<std::vector<std::string>> timestamp_fields;
    std::optional<std::vector<std::string>> level_fields;
    std::optional<std::vector<std::string>> body_fields;
    std::optional<std::vector<std::string>> timestamp_format;
    std::optional<std::vector<std::pair<std::string, std::string>>> level;
    std::optional<std::vector<SampleLine>> sample;
    std::optional<std::vector<std::string>> display_fields;
    std::optional<std::vector<std::string>> detect_fields;
};

// Reads one definition; `value` has had its repeated keys collapsed (last one wins).
base::Result<FormatDef> read_format_def(const base::Json& value);

}  // namespace trawlex::formats::schema
