#pragma once
// Pattern matching for window labels and URL scopes: '*' matches any run of characters
// (slashes included); every other character matches itself.

#include <string_view>

namespace trawlex::shell {

bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace trawlex::shell
