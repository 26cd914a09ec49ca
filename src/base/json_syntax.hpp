#pragma once
// The first syntax fault of a JSON text that others send us (a command-line protocol line, the
// issue tracker's answers), worded the way their readers report it ("EOF while parsing an object
// at line 1 column 17", "expected value at line 1 column 8"), so that a text cut short or
// mistyped gets a message that names what is wrong and where.

#include "base/json.hpp"
#include "base/result.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace trawlex::base {

// Nesting deeper than this many arrays and objects is refused.
inline constexpr int kMaxSyntaxDepth = 127;

// nullopt when `text` is exactly one well-formed JSON value (white space around it allowed).
// Text encoding is not checked here.
std::optional<std::string> json_syntax_error(std::string_view text);

// Reads one JSON document like parse_json; a syntax fault (text after the value included) is
// worded by json_syntax_error. Faults the scan does not see (invalid UTF-8, a number beyond a
// double) keep the JSON reader's own text.
Result<Json> read_json_text(std::string_view text);

}  // namespace trawlex::base
