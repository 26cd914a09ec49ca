#pragma once
// Whether a text that an entry line lacks can still stand in the line's canonical prefix, for the
// lines of one format. Where it cannot, a term is decided by the line alone and the prefix, a
// full parse of the line, is never built.

#include "parser/canonical.hpp"

#include <string_view>

namespace trawlex::search::matcher {

class PrefixReach {
public:
    // Null: no format known, so no prefix either; the answers stay "may".
    explicit PrefixReach(const formats::loader::LoadedFormat* format);

    // Whether the prefix holds nothing but the line's bytes, the separators and known words.
    bool closed() const { return vocabulary_.closed; }
    // Whether `needle` (lower-cased) may stand in the prefix of a line that lacks it and holds no
    // ANSI escape.
    bool may_supply(std::string_view needle) const;

private:
    parser::PrefixVocabulary vocabulary_;
};

}  // namespace trawlex::search::matcher
