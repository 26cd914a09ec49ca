/*
 * Chains the reader and the compiler: the first failure ends the work, and only the reader's
 * errors are prefixed here.
 */
#include "search/query_check.hpp"

#include "search/query_reader.hpp"

namespace trawlex::search {

base::Result<matcher::CompiledMatcher> compile_query(std::string_view text) {
    auto tree = query::read_query(text);
    if (!tree) return base::make_error("Invalid query: " + tree.error().message);
    return matcher::CompiledMatcher::compile(*tree);
}

}  // namespace trawlex::search
