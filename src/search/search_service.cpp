/*
 * Holds the steps of a search that do not depend on the sink's type, outside the header's
 * template.
 */
#include "search/search_service.hpp"

#include "base/log.hpp"
#include "search/query_check.hpp"

namespace trawlex::search {

base::Result<matcher::CompiledMatcher> SearchService::prepare(std::string_view query) {
    auto compiled = compile_query(query);
    if (!compiled) base::log::get("search")->warn("search query error: {}", compiled.error().message);
    return compiled;
}

// What lock() returns is held only for this statement.
storage::SearchSnapshot SearchService::take_snapshot() const { return index_->lock()->search_snapshot(); }

}  // namespace trawlex::search
