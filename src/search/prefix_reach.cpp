#include "search/prefix_reach.hpp"

#include "search/folded_find.hpp"

namespace trawlex::search::matcher {

PrefixReach::PrefixReach(const formats::loader::LoadedFormat* format) {
    if (format != nullptr) vocabulary_ = parser::prefix_vocabulary(*format);
}

bool PrefixReach::may_supply(std::string_view needle) const {
    if (!vocabulary_.closed) return true;
    // Across a separator the needle may join a word or value to its neighbour.
    if (needle.find_first_of(parser::PrefixVocabulary::kSeparators) != std::string_view::npos) return true;
    for (const std::string& word : vocabulary_.words) {
        if (contains_folded(word, needle)) return true;
    }
    return false;
}

}  // namespace trawlex::search::matcher
