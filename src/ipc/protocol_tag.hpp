#pragma once
// Reading a record whose variant is named by a tag key ("cmd" or "type"), from an object with
// the tag anywhere among its keys or from an array with the tag first.

#include "base/json.hpp"
#include "base/result.hpp"

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace trawlex::ipc {

struct TaggedEnum {
    std::string_view tag_key;                    // "cmd"
    std::string_view name;                       // "CliRequest"
    std::span<const std::string_view> variants;  // tag values, in order
};

// The record with its tag taken off.
struct TaggedFields {
    std::size_t variant = 0;
    bool array_form = false;
    std::vector<std::pair<std::string_view, const base::Json*>> members;  // object form
    std::vector<const base::Json*> elements;                             // array form
};

// The tag's errors carry the position suffix; `text` is the trimmed line that `root` was read from.
base::Result<TaggedFields> read_tag(std::string_view text, const base::Json& root, const TaggedEnum& e);

struct VariantField {
    std::string_view name;
    bool required;
};

// Calls `read` once per field present (null included), in the order the fields appear, then
// reports the first required field that was missing. `label` names the variant in length
// errors ("CliRequest::Tail").
base::Result<void> read_variant_fields(const TaggedFields& fields, std::string_view label,
                                       std::span<const VariantField> names,
                                       const std::function<base::Result<void>(std::size_t, const base::Json&)>& read);

}  // namespace trawlex::ipc
