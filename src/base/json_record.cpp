/*
 * Turns parsed Json values into typed fields, or into errors that name what was found and what was
 * expected. read_record_fields_into first maps a record's field names to pointers into the tree;
 * the scalar readers can then convert each value. They do not coerce between strings, numbers and
 * booleans, and wrong kinds are worded through invalid_type and describe_json_value.
 */
#include "base/json_record.hpp"

#include "base/json_writer.hpp"

#include <fmt/format.h>

#include <limits>

namespace trawlex::base {

// Scalars show their value, while arrays and objects show only their kind, which keeps messages
// short whatever their size.
std::string describe_json_value(const Json& v) {
    switch (v.kind()) {
        case Json::Kind::Null: return "null";
        case Json::Kind::Bool: return fmt::format("boolean `{}`", v.as_bool());
        case Json::Kind::Int: return fmt::format("integer `{}`", v.as_int());
        case Json::Kind::Uint: return fmt::format("integer `{}`", v.as_uint());
        case Json::Kind::Float: {
            std::string text;
            append_json_double(text, v.as_float());
            return fmt::format("floating point `{}`", text);
        }
        case Json::Kind::String: {
            std::string quoted;
            append_json_string(quoted, v.as_string());
            return fmt::format("string {}", quoted);
        }
        case Json::Kind::Array: return "sequence";
        case Json::Kind::Object: return "map";
    }
    return "value";
}

Error invalid_type(const Json& v, std::string_view expected) {
    return make_error(fmt::format("invalid type: {}, expected {}", describe_json_value(v), expected));
}

Error missing_field(std::string_view name) { return make_error(fmt::format("missing field `{}`", name)); }

Error duplicate_field(std::string_view name) { return make_error(fmt::format("duplicate field `{}`", name)); }

// Lists the choices in the order given: for `x` against a, b and c it ends "expected one of `a`,
// `b`, `c`".
Error unknown_variant(std::string_view value, std::span<const std::string_view> variants) {
    std::string expected;
    if (variants.empty()) {
        expected = "there are no variants";
    } else if (variants.size() == 1) {
        expected = fmt::format("expected `{}`", variants[0]);
    } else if (variants.size() == 2) {
        expected = fmt::format("expected `{}` or `{}`", variants[0], variants[1]);
    } else {
        expected = "expected one of ";
        for (std::size_t i = 0; i < variants.size(); ++i) {
            if (i > 0) expected += ", ";
            expected += fmt::format("`{}`", variants[i]);
        }
    }
    return make_error(fmt::format("unknown variant `{}`, {}", value, expected));
}

Result<std::string> read_string(const Json& v) {
    if (!v.is_string()) return invalid_type(v, "a string");
    return v.as_string();
}

Result<std::uint64_t> read_u64(const Json& v) {
    if (v.kind() == Json::Kind::Uint) return v.as_uint();
    // Int holds only negative numbers, so this is a number out of range, not a wrong type: -1
    // gives "invalid value: integer `-1`, expected u64".
    if (v.kind() == Json::Kind::Int) return make_error(fmt::format("invalid value: integer `{}`, expected u64", v.as_int()));
    return invalid_type(v, "u64");
}

Result<std::int64_t> read_i64(const Json& v) {
    if (v.kind() == Json::Kind::Int) return v.as_int();
    // Non-negative integers arrive as Uint and must be range-checked before the cast:
    // 9223372036854775807 passes, one more is an error.
    if (v.kind() == Json::Kind::Uint) {
        if (v.as_uint() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return make_error(fmt::format("invalid value: integer `{}`, expected i64", v.as_uint()));
        }
        return static_cast<std::int64_t>(v.as_uint());
    }
    return invalid_type(v, "i64");
}

Result<bool> read_bool(const Json& v) {
    if (!v.is_bool()) return invalid_type(v, "a boolean");
    return v.as_bool();
}

// `out` needs at least as many entries as `names`, all null on entry, because null marks a field
// not yet seen. The pointers refer into `v`, so it must outlive them and stay unchanged. On an
// error `out` may be partly filled.
Result<void> read_record_fields_into(const Json& v, std::string_view record, std::span<const std::string_view> names,
                                     std::span<const Json*> out) {
    // An array is read by position and must match the field count exactly: [1] for two names fails
    // with "invalid length 1".
    if (v.is_array()) {
        const auto& items = v.as_array();
        if (items.size() < names.size()) {
            return make_error(fmt::format("invalid length {}, expected struct {} with {} element{}", items.size(), record,
                                          names.size(), names.size() == 1 ? "" : "s"));
        }
        if (items.size() > names.size()) {
            return make_error(fmt::format("invalid length {}, expected fewer elements in array", items.size()));
        }
        for (std::size_t i = 0; i < names.size(); ++i) out[i] = &items[i];
        return {};
    }
    if (!v.is_object()) return invalid_type(v, fmt::format("struct {}", record));
    for (const auto& [key, value] : v.as_object()) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] != key) continue;
            // Repeats are caught only while the tree still holds them, so collapse_duplicate_keys
            // beforehand would make the last one win instead. Keys not in `names` are ignored,
            // repeated or not.
            if (out[i] != nullptr) return duplicate_field(key);
            out[i] = &value;
        }
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Reports the first absent field in the order of `names`. A member whose value is null
        // counts as present, as its pointer is set.
        if (out[i] == nullptr) return missing_field(names[i]);
    }
    return {};
}

}  // namespace trawlex::base
