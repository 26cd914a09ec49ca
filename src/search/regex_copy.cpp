/*
 * Builds a second RE2 from the first one's pattern text and options, so the two share no state
 * cache.
 */
#include "search/regex_copy.hpp"

#include <re2/re2.h>

namespace trawlex::search::matcher {

std::shared_ptr<const re2::RE2> own_copy(const std::shared_ptr<const re2::RE2>& regex) {
    auto copy = std::make_shared<const re2::RE2>(regex->pattern(), regex->options());
    if (!copy->ok()) return regex;
    return copy;
}

}  // namespace trawlex::search::matcher
