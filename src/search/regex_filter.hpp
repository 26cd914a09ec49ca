#pragma once
// The literal atoms a regular expression needs, so that an entry line can be ruled out, or
// matched, without building its canonical prefix. Atoms are lower-case; whether one is present is
// tested on the text with ASCII case folded, which equals RE2's lower-casing on ASCII text only.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class FilteredRE2;
}

namespace trawlex::search::matcher {

class RegexFilter {
public:
    // Null when the expression cannot be filtered; `text` as compiled (flags included).
    static std::shared_ptr<const RegexFilter> create(const std::string& text);
    ~RegexFilter();

    const std::vector<std::string>& atoms() const { return atoms_; }
    // False only when no text holding just the atoms numbered in `present` can match.
    bool may_match(const std::vector<int>& present) const;
    // may_match over the atoms for which `present(index, atom)` holds.
    template <typename Present>
    bool may_match_where(Present&& present) const {
        thread_local std::vector<int> found;
        found.clear();
        for (std::size_t i = 0; i < atoms_.size(); ++i) {
            if (present(i, atoms_[i])) found.push_back(static_cast<int>(i));
        }
        return may_match(found);
    }
    // Whether a match within a text's end is a match of the whole text: the pattern has no
    // start-of-text anchor.
    bool suffix_match_counts() const { return suffix_match_counts_; }

private:
    RegexFilter() = default;

    std::unique_ptr<re2::FilteredRE2> filter_;
    std::vector<std::string> atoms_;
    bool suffix_match_counts_ = false;
};

}  // namespace trawlex::search::matcher
