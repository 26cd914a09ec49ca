/*
 * Supplies the Json operations too long for the header: number widening, key lookup and the
 * last-one-wins rule for repeated keys.
 */
#include "base/json.hpp"

#include <unordered_map>

namespace trawlex::base {

// Integers beyond 2^53 may be rounded; a value that is not a number gives 0.0 instead of throwing.
double Json::as_double() const {
    switch (kind()) {
        case Kind::Int: return static_cast<double>(as_int());
        case Kind::Uint: return static_cast<double>(as_uint());
        case Kind::Float: return as_float();
        default: return 0.0;
    }
}

const Json* Json::find(std::string_view key) const {
    if (!is_object()) return nullptr;
    for (const auto& [k, v] : as_object()) {
        if (k == key) return &v;
    }
    return nullptr;
}

// Works in place: {"a":1,"b":2,"a":3} becomes {"a":3,"b":2}.
void collapse_duplicate_keys(Json& value) {
    if (value.is_array()) {
        for (auto& item : value.as_array()) collapse_duplicate_keys(item);
        return;
    }
    if (!value.is_object()) return;
    auto& members = value.as_object();
    if (members.size() > 1) {
        std::unordered_map<std::string_view, std::size_t> first_at;
        Json::Object kept;
        kept.reserve(members.size());
        for (auto& member : members) {
            if (auto it = first_at.find(member.first); it != first_at.end()) {
                // Only the value moves; the key stored at the first occurrence stays, since
                // `first_at` holds a view of it.
                kept[it->second].second = std::move(member.second);
                continue;
            }
            kept.push_back(std::move(member));
            // `kept` never reallocates (reserved), so the view of its key stays valid.
            first_at.emplace(kept.back().first, kept.size() - 1);
        }
        members = std::move(kept);
    }
    // Recursing after the collapse means values that were replaced are never walked.
    for (auto& member : members) collapse_duplicate_keys(member.second);
}

}  // namespace trawlex::base
