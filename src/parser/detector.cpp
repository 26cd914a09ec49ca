#include "parser/detector.hpp"

#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace trawlex::parser::detector {

std::size_t count_kv_pairs(std::string_view line) {
    std::size_t count = 0;
    char32_t previous = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        const char32_t cp = base::next_code_point(line, i);
        if (cp == '=' && (previous == '_' || (previous != 0 && base::is_alphanumeric(previous)))) ++count;
        previous = cp;
    }
    return count;
}

}  // namespace trawlex::parser::detector
