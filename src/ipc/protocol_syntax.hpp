#pragma once
// The first syntax fault of a protocol line, worded the way both readers report it
// ("EOF while parsing an object at line 1 column 17", "expected value at line 1 column 8"), so
// that a line cut short or mistyped gets a message that names what is wrong and where.

#include <optional>
#include <string>
#include <string_view>

namespace trawlex::ipc {

// Nesting deeper than this many arrays and objects is refused.
inline constexpr int kMaxLineDepth = 127;

// nullopt when `text` is exactly one well-formed JSON value (white space around it allowed).
// Text encoding is not checked here.
std::optional<std::string> json_syntax_error(std::string_view text);

}  // namespace trawlex::ipc
