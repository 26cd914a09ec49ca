/*
 * Turns a query's JSON text into a tree of QueryNode values by recursive descent. The text is
 * first parsed whole into a Json value; read_node then finds an object's type and hands its
 * members to the reader of that kind, which walks them through KindFields and comes back to
 * read_node for nested nodes. The first error met is passed up unchanged through every level, so a
 * caller gets a whole tree or an error, never a part of one.
 */
#include "search/query_reader.hpp"

#include "base/json_reader.hpp"
#include "base/json_record.hpp"

#include <array>
#include <optional>
#include <span>

namespace trawlex::search::query {

namespace {

using base::Error;
using base::Json;
using base::Result;

// read_node switches on the index in this list, so a kind's place here and its case number must
// change together.
constexpr std::array<std::string_view, 6> kKinds = {"and", "or", "not", "fieldMatch", "text", "regex"};
// The index is cast straight to FieldOp, so the order must stay that of the enum: "gt" stands at 3
// and becomes FieldOp::Gt.
constexpr std::array<std::string_view, 7> kOps = {"eq", "notEq", "contains", "gt", "lt", "gte", "lte"};

// Declared ahead because groups and negations read their children through it.
Result<QueryNode> read_node(const Json& v);

// The index of `name` in `names`, or the unknown-variant error.
template <std::size_t N>
Result<std::size_t> read_variant(const Json& v, const std::array<std::string_view, N>& names) {
    if (!v.is_string()) return base::invalid_type(v, "variant identifier");
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == v.as_string()) return i;
    }
    return base::unknown_variant(v.as_string(), names);
}

// Reads the members a kind lists, in the order the object holds them: a repeated key fails when
// it is met, a value of the wrong type as it is read, a missing key after the walk (in the
// kind's own key order). Other keys, "type" included, are passed over.
class KindFields {
public:
    // Both arguments are kept by reference, so the object and the name array must outlive the
    // walk.
    KindFields(const Json::Object& members, std::span<const std::string_view> names)
        : members_(members), names_(names) {}

    // Calls read(index of the key, value) for each listed key in object order.
    template <class Read>
    Result<void> walk(Read&& read) {
        // One flag per listed key: no kind lists more than three, and a longer list needs a larger
        // array.
        std::array<bool, 3> seen{};
        for (const auto& [key, value] : members_) {
            for (std::size_t i = 0; i < names_.size(); ++i) {
                if (names_[i] != key) continue;
                if (seen[i]) return base::duplicate_field(key);
                seen[i] = true;
                if (auto r = read(i, value); !r) return r.take_error();
            }
        }
        // Reached only when all present keys were read: {"type":"regex","flags":3} reports the
        // wrong type of flags, not the missing pattern.
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (!seen[i]) return base::missing_field(names_[i]);
        }
        return {};
    }

private:
    const Json::Object& members_;
    std::span<const std::string_view> names_;
};

Result<void> read_string_into(const Json& v, std::string& out) {
    auto s = base::read_string(v);
    if (!s) return s.take_error();
    out = std::move(*s);
    return {};
}

Result<std::vector<QueryNode>> read_children(const Json& v) {
    // An empty array is accepted and gives a group without children.
    if (!v.is_array()) return base::invalid_type(v, "a sequence");
    std::vector<QueryNode> children;
    children.reserve(v.as_array().size());
    for (const Json& item : v.as_array()) {
        auto child = read_node(item);
        if (!child) return child.take_error();
        children.push_back(std::move(*child));
    }
    return children;
}

// Group is And or Or, which have the same JSON shape and differ only in the node type built.
template <class Group>
Result<QueryNode> read_group(const Json::Object& members) {
    static constexpr std::array<std::string_view, 1> names = {"children"};
    Group group;
    auto r = KindFields(members, names).walk([&](std::size_t, const Json& value) -> Result<void> {
        auto children = read_children(value);
        if (!children) return children.take_error();
        group.children = std::move(*children);
        return {};
    });
    if (!r) return r.take_error();
    return QueryNode{std::move(group)};
}

Result<QueryNode> read_not(const Json::Object& members) {
    static constexpr std::array<std::string_view, 1> names = {"child"};
    Not node;
    auto r = KindFields(members, names).walk([&](std::size_t, const Json& value) -> Result<void> {
        auto child = read_node(value);
        if (!child) return child.take_error();
        // A missing child fails the walk, so a Not that is returned never holds a null pointer.
        node.child = std::make_unique<QueryNode>(std::move(*child));
        return {};
    });
    if (!r) return r.take_error();
    return QueryNode{std::move(node)};
}

Result<QueryNode> read_field_match(const Json::Object& members) {
    static constexpr std::array<std::string_view, 3> names = {"field", "op", "value"};
    FieldMatch node;
    // The index follows `names`, not the order in the object: 0 is the field, 2 the value, and
    // what remains is the operator.
    auto r = KindFields(members, names).walk([&](std::size_t i, const Json& value) -> Result<void> {
        if (i == 0) return read_string_into(value, node.field);
        if (i == 2) return read_string_into(value, node.value);
        auto op = read_variant(value, kOps);
        if (!op) return op.take_error();
        node.op = static_cast<FieldOp>(*op);
        return {};
    });
    if (!r) return r.take_error();
    return QueryNode{std::move(node)};
}

Result<QueryNode> read_text(const Json::Object& members) {
    static constexpr std::array<std::string_view, 1> names = {"value"};
    Text node;
    auto r = KindFields(members, names).walk(
        [&](std::size_t, const Json& value) { return read_string_into(value, node.value); });
    if (!r) return r.take_error();
    return QueryNode{std::move(node)};
}

Result<QueryNode> read_regex(const Json::Object& members) {
    static constexpr std::array<std::string_view, 2> names = {"pattern", "flags"};
    Regex node;
    auto r = KindFields(members, names).walk([&](std::size_t i, const Json& value) {
        // Both keys are required, so a regex without flags must still send an empty string. The
        // pattern's syntax is not checked here.
        return read_string_into(value, i == 0 ? node.pattern : node.flags);
    });
    if (!r) return r.take_error();
    return QueryNode{std::move(node)};
}

Result<QueryNode> read_node(const Json& v) {
    if (!v.is_object()) return base::invalid_type(v, "internally tagged enum QueryNode");
    const Json::Object& members = v.as_object();
    std::optional<std::size_t> kind;
    // The type is looked for over the whole object first, so it may stand after the members it
    // governs. KindFields skips this key, which leaves the check for a repeated one to this loop.
    for (const auto& [key, value] : members) {
        if (key != "type") continue;
        if (kind) return base::duplicate_field("type");
        auto k = read_variant(value, kKinds);
        if (!k) return k.take_error();
        kind = *k;
    }
    if (!kind) return base::missing_field("type");
    switch (*kind) {
        case 0: return read_group<And>(members);
        case 1: return read_group<Or>(members);
        case 2: return read_not(members);
        case 3: return read_field_match(members);
        case 4: return read_text(members);
        // Only index 5 gets here, as read_variant returns nothing beyond the list.
        default: return read_regex(members);
    }
}

}  // namespace

base::Result<QueryNode> read_query(std::string_view text) {
    // The depth limit also bounds the recursion of read_node, since each nested node lies at least
    // one JSON level deeper than its parent.
    auto json = base::parse_json(text, kMaxQueryDepth);
    if (!json) return json.take_error();
    return read_node(*json);
}

}  // namespace trawlex::search::query
