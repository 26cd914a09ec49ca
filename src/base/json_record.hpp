#pragma once
// Reading records out of JSON values, with the error texts the system reports:
// "missing field `{}`", "duplicate field `{}`", "unknown variant `{}`, expected ...",
// "invalid type: {}, expected {}".

#include "base/json.hpp"
#include "base/result.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace trawlex::base {

// How a value is named in "invalid type" errors: "null", "boolean `true`", "integer `5`",
// "floating point `2.5`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const Json& v);

Error invalid_type(const Json& v, std::string_view expected);
Error missing_field(std::string_view name);
Error duplicate_field(std::string_view name);
// "unknown variant `x`, expected one of `A`, `B`" (or "expected `A`" / "there are no variants").
Error unknown_variant(std::string_view value, std::span<const std::string_view> variants);

Result<std::string> read_string(const Json& v);
Result<std::uint64_t> read_u64(const Json& v);
Result<std::int64_t> read_i64(const Json& v);
Result<bool> read_bool(const Json& v);

// The members of a record with the given field names, in that order, taken from an object
// (unknown keys ignored; a repeated or missing key is an error) or from an array of exactly
// as many values in field order.
template <std::size_t N>
Result<std::array<const Json*, N>> read_record_fields(const Json& v, std::string_view record,
                                                      const std::array<std::string_view, N>& names);

// Implementation detail of read_record_fields.
Result<void> read_record_fields_into(const Json& v, std::string_view record, std::span<const std::string_view> names,
                                     std::span<const Json*> out);

template <std::size_t N>
Result<std::array<const Json*, N>> read_record_fields(const Json& v, std::string_view record,
                                                      const std::array<std::string_view, N>& names) {
    std::array<const Json*, N> out{};
    if (auto r = read_record_fields_into(v, record, names, out); !r) return r.take_error();
    return out;
}

}  // namespace trawlex::base
