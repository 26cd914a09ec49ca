/*
 * Turns one parsed JSON value into a FormatDef by looking up the known keys and converting what
 * each holds with a reader for its type. The small readers for lists, maps and nested records
 * return a value or an error, and a failure inside a nested value is passed up as it came.
 * read_format_def runs them through read_optional and keeps the error of the earliest failing key
 * in its own lookup order, not the file's. Keys it does not look up raise no error.
 */
#include "formats/schema.hpp"

#include "base/json_record.hpp"

namespace trawlex::formats::schema {

using base::Json;
using base::Result;

namespace {

// Nothing is converted: one number among the strings fails the whole list. An empty array gives a
// present but empty list, which differs from an absent key.
Result<std::vector<std::string>> read_string_list(const Json& v) {
    if (!v.is_array()) return base::invalid_type(v, "a sequence");
    std::vector<std::string> out;
    out.reserve(v.as_array().size());
    for (const auto& item : v.as_array()) {
        if (!item.is_string()) return base::invalid_type(item, "a string");
        out.push_back(item.as_string());
    }
    return out;
}

Result<RegexDef> read_regex_def(const Json& v) {
    if (!v.is_object()) return base::invalid_type(v, "struct RegexDef");
    const Json* pattern = v.find("pattern");
    // The one required key of the record. A null here is not treated as absent; it goes on to
    // read_string like other values.
    if (pattern == nullptr) return base::missing_field("pattern");
    auto text = base::read_string(*pattern);
    if (!text) return text.take_error();
    return RegexDef{std::move(*text)};
}

Result<SampleLine> read_sample_line(const Json& v) {
    if (!v.is_object()) return base::invalid_type(v, "struct SampleLine");
    SampleLine sample;
    const Json* line = v.find("line");
    if (line == nullptr) return base::missing_field("line");
    auto text = base::read_string(*line);
    if (!text) return text.take_error();
    sample.line = std::move(*text);
    if (const Json* level = v.find("level"); level != nullptr && !level->is_null()) {
        auto name = base::read_string(*level);
        if (!name) return name.take_error();
        sample.level = std::move(*name);
    }
    return sample;
}

// Reads `v` into an optional member with `read`; null leaves it absent.
template <class T, class F>
Result<void> read_optional(const Json* v, std::optional<T>& out, F read) {
    if (v == nullptr || v->is_null()) return {};
    auto value = read(*v);
    if (!value) return value.take_error();
    // Assigned after the read has succeeded, so a failing value leaves the member as it was.
    out = std::move(value).value();
    return {};
}

// Pairs in a vector keep the order in which the object is walked, which a sorted map would lose.
// Repeated keys are not looked for here.
template <class T, class F>
Result<std::vector<std::pair<std::string, T>>> read_named_map(const Json& v, F read_item) {
    if (!v.is_object()) return base::invalid_type(v, "a map");
    std::vector<std::pair<std::string, T>> out;
    for (const auto& [key, item] : v.as_object()) {
        auto value = read_item(item);
        if (!value) return value.take_error();
        out.emplace_back(key, std::move(value).value());
    }
    return out;
}

template <class T>
Result<std::vector<T>> read_list(const Json& v, Result<T> (*read_item)(const Json&)) {
    if (!v.is_array()) return base::invalid_type(v, "a sequence");
    std::vector<T> out;
    for (const auto& item : v.as_array()) {
        auto value = read_item(item);
        if (!value) return value.take_error();
        out.push_back(std::move(value).value());
    }
    return out;
}

}  // namespace

Result<FormatDef> read_format_def(const Json& value) {
    if (!value.is_object()) return base::invalid_type(value, "struct FormatDef");
    FormatDef def;
    const auto str = [](const Json& v) { return base::read_string(v); };
    const auto list = [](const Json& v) { return read_string_list(v); };
    const auto flag = [](const Json& v) { return base::read_bool(v); };
    // The item type is spelled out because it appears in the return type alone and cannot be
    // deduced from the reader.
    const auto regex = [](const Json& v) { return read_named_map<RegexDef>(v, read_regex_def); };
    const auto levels = [](const Json& v) { return read_named_map<std::string>(v, base::read_string); };
    const auto samples = [](const Json& v) { return read_list<SampleLine>(v, read_sample_line); };

    Result<void> r;
    // The argument is evaluated before the call, so later keys are still read after a failure, but
    // their errors are dropped. With a bad "title" and a bad "level", the error for "title" is
    // returned, so reordering the calls below changes what is reported.
    const auto step = [&](Result<void> next) {
        if (r.ok() && !next.ok()) r = std::move(next);
    };
    step(read_optional(value.find("title"), def.title, str));
    step(read_optional(value.find("description"), def.description, str));
    step(read_optional(value.find("file-type"), def.file_type, str));
    step(read_optional(value.find("file-pattern"), def.file_pattern, str));
    step(read_optional(value.find("multiline"), def.multiline, flag));
    step(read_optional(value.find("regex"), def.regex, regex));
    step(read_optional(value.find("timestamp-field"), def.timestamp_field, str));
    step(read_optional(value.find("level-field"), def.level_field, str));
    step(read_optional(value.find("body-field"), def.body_field, str));
    step(read_optional(value.find("timestamp-fields"), def.timestamp_fields, list));
    step(read_optional(value.find("level-fields"), def.level_fields, list));
    step(read_optional(value.find("body-fields"), def.body_fields, list));
    step(read_optional(value.find("timestamp-format"), def.timestamp_format, list));
    step(read_optional(value.find("level"), def.level, levels));
    step(read_optional(value.find("sample"), def.sample, samples));
    step(read_optional(value.find("display-fields"), def.display_fields, list));
    step(read_optional(value.find("detect-fields"), def.detect_fields, list));
    // A failure discards the partly filled definition as a whole.
    if (!r) return r.take_error();
    return def;
}

}  // namespace trawlex::formats::schema
