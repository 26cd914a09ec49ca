#pragma once
// Substring search that ignores the case of ASCII letters in the searched text, without copying
// it. Bytes outside A-Z compare exactly.

#include <string_view>

namespace trawlex::search::matcher {

// Whether `needle`, whose ASCII letters are lower-case, occurs in `text` with its ASCII capitals
// lowered. The empty needle occurs everywhere.
bool contains_folded(std::string_view text, std::string_view needle);
// Where the first such occurrence begins; npos when there is none (0 for the empty needle).
std::size_t find_folded(std::string_view text, std::string_view needle);

}  // namespace trawlex::search::matcher
