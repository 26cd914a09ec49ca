#pragma once
#include <string>
#include <string_view>

namespace trawlex::parser {

// Removes every ANSI escape sequence of the form ESC "[" [0-9;]* letter; escapes of other
// shapes stay. Returns `text` itself when it holds none, else a view of `scratch`.
std::string_view strip_ansi(std::string_view text, std::string& scratch);

std::string strip_ansi(std::string_view text);

}  // namespace trawlex::parser
