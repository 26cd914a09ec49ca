/*
 * Splits a parsed record into a variant index and its remaining fields, then hands those fields
 * one at a time to a callback. read_tag comes first and fills TaggedFields; read_variant_fields
 * takes that result together with the field names of the chosen variant. TaggedFields points into
 * the parsed JSON, so that JSON has to outlive both steps. Tag errors get a position in the text,
 * while the errors built in the second step have none.
 */
#include "ipc/protocol_tag.hpp"

#include "base/json_position.hpp"
#include "base/json_record.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace trawlex::ipc {

namespace {

using base::Json;

base::Error at(base::Error error, std::string_view text, std::size_t consumed) {
    return base::with_position(std::move(error), text, consumed);
}

std::string_view elements_word(std::size_t n) { return n == 1 ? "element" : "elements"; }

// The variant a tag value names; `start`/`end` locate the value in the text.
base::Result<std::size_t> read_tag_value(std::string_view text, const Json& value, std::size_t start, std::size_t end,
                                         const TaggedEnum& e) {
    if (!value.is_string()) {
        // A container is refused at its opening bracket; a scalar once it has been read.
        const bool container = value.is_array() || value.is_object();
        return at(base::invalid_type(value, "variant identifier"), text, container ? start : end);
    }
    const auto found = std::find(e.variants.begin(), e.variants.end(), value.as_string());
    if (found == e.variants.end()) return at(base::unknown_variant(value.as_string(), e.variants), text, end);
    // The index follows the order of e.variants, so reordering that list changes the number
    // callers get.
    return static_cast<std::size_t>(found - e.variants.begin());
}

}  // namespace

base::Result<TaggedFields> read_tag(std::string_view text, const Json& root, const TaggedEnum& e) {
    TaggedFields out;
    if (root.is_object()) {
        // Offset 0 is taken as the start of the value, hence the need for trimmed text. Spans pair
        // with members by index, so both must list the keys in the same order, repeated ones
        // included.
        const auto spans = base::json_object_members(text, 0);
        const auto& members = root.as_object();
        bool tagged = false;
        for (std::size_t i = 0; i < members.size(); ++i) {
            const auto& [key, value] = members[i];
            // With fewer spans than members the position falls back to the end of the text; only
            // the reported place suffers, not the reading.
            const base::MemberSpan span =
                i < spans.size() ? spans[i] : base::MemberSpan{text.size(), text.size(), text.size()};
            if (key != e.tag_key) {
                out.members.emplace_back(key, &value);
                continue;
            }
            // A second tag is refused even if it repeats the same value. The first was read by
            // then, so a bad first value is reported ahead of the duplicate.
            if (tagged) return at(base::duplicate_field(e.tag_key), text, span.key_end);
            auto variant = read_tag_value(text, value, span.value_start, span.value_end, e);
            if (!variant) return variant.take_error();
            out.variant = *variant;
            tagged = true;
        }
        if (!tagged) return at(base::missing_field(e.tag_key), text, base::json_value_end(text, 0));
        return out;
    }
    const std::string expected = fmt::format("internally tagged enum {}", e.name);
    if (!root.is_array()) return at(base::invalid_type(root, expected), text, base::json_value_end(text, 0));
    const auto& items = root.as_array();
    if (items.empty()) {
        return at(base::make_error(fmt::format("invalid length 0, expected {}", expected)), text,
                  base::json_value_end(text, 0));
    }
    const auto spans = base::json_array_elements(text, 0);
    const base::ElementSpan first = spans.empty() ? base::ElementSpan{text.size(), text.size()} : spans[0];
    auto variant = read_tag_value(text, items[0], first.start, first.end, e);
    if (!variant) return variant.take_error();
    out.variant = *variant;
    out.array_form = true;
    for (std::size_t i = 1; i < items.size(); ++i) out.elements.push_back(&items[i]);
    return out;
}

base::Result<void> read_variant_fields(const TaggedFields& fields, std::string_view label,
                                       std::span<const VariantField> names,
                                       const std::function<base::Result<void>(std::size_t, const Json&)>& read) {
    if (fields.array_form) {
        const std::size_t given = fields.elements.size();
        for (std::size_t i = 0; i < names.size(); ++i) {
            // Array fields go by position and `required` is not consulted, so each name needs an
            // element. With three names and one element, read(0) runs, then the error says
            // "invalid length 1" and "with 3 elements".
            if (i >= given) {
                return base::make_error(fmt::format("invalid length {}, expected struct variant {} with {} {}", given,
                                                    label, names.size(), elements_word(names.size())));
            }
            if (auto r = read(i, *fields.elements[i]); !r) return r;
        }
        // Surplus elements are reported only after the named ones were read, so a bad value among
        // those wins.
        if (given > names.size()) {
            return base::make_error(fmt::format("invalid length {}, expected {} {} in sequence", given, names.size(),
                                                elements_word(names.size())));
        }
        return {};
    }
    std::vector<bool> seen(names.size(), false);
    for (const auto& [key, value] : fields.members) {
        // A key that matches no name is passed over without an error.
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i].name != key) continue;
            if (seen[i]) return base::duplicate_field(key);
            seen[i] = true;
            if (auto r = read(i, *value); !r) return r;
        }
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].required && !seen[i]) return base::missing_field(names[i].name);
    }
    return {};
}

}  // namespace trawlex::ipc
