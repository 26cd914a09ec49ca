#include "search/search_service.hpp"

#include "base/log.hpp"
#include "search/query_reader.hpp"

namespace trawlex::search {

std::optional<matcher::CompiledMatcher> SearchService::prepare(std::string_view query) {
    auto tree = query::read_query(query);
    if (!tree) {
        base::log::get("search")->warn("search query parse error: {}", tree.error().message);
        return std::nullopt;
    }
    auto compiled = matcher::CompiledMatcher::compile(*tree);
    if (!compiled) {
        base::log::get("search")->warn("search compile error: {}", compiled.error().message);
        return std::nullopt;
    }
    return std::move(*compiled);
}

storage::SearchSnapshot SearchService::take_snapshot() const { return index_->lock()->search_snapshot(); }

}  // namespace trawlex::search
