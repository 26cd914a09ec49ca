#pragma once
// Numbers whose magnitude a double cannot hold (1e400, a 400-digit integer) are valid JSON, but
// neither JSON reader takes them. Written as strings of their literal text, the line reads.

#include <string>
#include <string_view>

namespace trawlex::parser::json {

// Copies `text` into `out` with every such number in a value position turned into a string of
// its literal text. False, with `out` unspecified, when the text holds none.
bool quote_out_of_range_numbers(std::string_view text, std::string& out);

}  // namespace trawlex::parser::json
