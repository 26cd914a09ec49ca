#include "search/regex_filter.hpp"

#include "formats/loaded_format.hpp"

#include <re2/filtered_re2.h>

namespace trawlex::search::matcher {

std::shared_ptr<const RegexFilter> RegexFilter::create(const std::string& text) {
    std::shared_ptr<RegexFilter> out(new RegexFilter());
    out->filter_ = std::make_unique<re2::FilteredRE2>();
    int id = 0;
    if (out->filter_->Add(text, formats::loader::regex_options(), &id) != RE2::NoError) return nullptr;
    out->filter_->Compile(&out->atoms_);
    // "^" and "\A" are the only assertions that read differently at the line's start inside the
    // prefixed text (there a space stands before the line). Any "^" counts, also one in a class.
    out->suffix_match_counts_ = text.find('^') == std::string::npos && text.find("\\A") == std::string::npos;
    return out;
}

RegexFilter::~RegexFilter() = default;

bool RegexFilter::may_match(const std::vector<int>& present) const {
    thread_local std::vector<int> potential;
    filter_->AllPotentials(present, &potential);
    return !potential.empty();
}

}  // namespace trawlex::search::matcher
