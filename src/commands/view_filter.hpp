#pragma once
// Reads the two lists that the page sends with set_view_filter into the sets of a view filter.

#include "storage/view.hpp"

#include <string>
#include <vector>

namespace trawlex::commands::query_args {

struct ViewFilterSets {
    ::trawlex::storage::LevelSet levels;         // empty: every level
    ::trawlex::storage::SourceIdSet source_ids;  // empty: every source
};

// Never fails: a text that is not exactly one of "Trace" ... "Fatal" gives Unknown, and an id
// text that is not a UUID is dropped.
ViewFilterSets parse_view_filter(std::vector<std::string> levels, std::vector<std::string> source_ids);

}  // namespace trawlex::commands::query_args
