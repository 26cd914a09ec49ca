#pragma once
// Reads a query tree from its JSON text: one object per node with its kind under "type".

#include "base/result.hpp"
#include "search/query_node.hpp"

#include <string_view>

namespace trawlex::search::query {

// At most 127 levels of objects and arrays; an `and` or `or` node costs two.
inline constexpr int kMaxQueryDepth = 127;

// The tree, or the JSON reader's error text ("missing field `type`", "unknown variant `x`,
// expected one of ...", "recursion limit exceeded: ...", ...).
base::Result<QueryNode> read_query(std::string_view text);

}  // namespace trawlex::search::query
