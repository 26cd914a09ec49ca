#pragma once
// Reads and compiles a query tree as a search does before it runs, so that a search and a check
// made while the user types give one and the same reason.

#include "base/result.hpp"
#include "search/compiled_matcher.hpp"

#include <string_view>

namespace trawlex::search {

// The matcher of a query tree's JSON text, or why it cannot run in the words the user is told:
// "Invalid query: " and the reader's text for a text that is no query tree (an unknown kind or
// operator, a missing key, nesting deeper than query::kMaxQueryDepth, ...); the compiler's own
// text for a tree it cannot compile ("Invalid regex: " and the engine's message, say).
base::Result<matcher::CompiledMatcher> compile_query(std::string_view text);

}  // namespace trawlex::search
