#pragma once
// The syntax tree of a search as the page's query parser sends it. A node owns its children;
// the tree lives until it has been compiled.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace trawlex::search::query {

// The operator of a field comparison, in the order of its JSON names:
// "eq", "notEq", "contains", "gt", "lt", "gte", "lte".
enum class FieldOp : std::uint8_t { Eq, NotEq, Contains, Gt, Lt, Gte, Lte };

struct QueryNode;

// Every child matches; children in evaluation order.
struct And {
    std::vector<QueryNode> children;
};

// At least one child matches.
struct Or {
    std::vector<QueryNode> children;
};

struct Not {
    std::unique_ptr<QueryNode> child;
};

struct FieldMatch {
    std::string field;
    FieldOp op = FieldOp::Eq;
    std::string value;
};

// The line contains the text, letter case ignored.
struct Text {
    std::string value;
};

struct Regex {
    std::string pattern;
    std::string flags;
};

struct QueryNode {
    std::variant<And, Or, Not, FieldMatch, Text, Regex> kind;
};

}  // namespace trawlex::search::query
