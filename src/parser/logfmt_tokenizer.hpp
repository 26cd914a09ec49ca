#pragma once
#include <string_view>
#include <utility>
#include <vector>

namespace trawlex::parser::logfmt {

using Pair = std::pair<std::string_view, std::string_view>;

// The key=value pairs of a line in line order (repeated keys kept); views into the line.
void tokenize(std::string_view line, std::vector<Pair>& pairs);

}  // namespace trawlex::parser::logfmt
