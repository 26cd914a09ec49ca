#pragma once
// Recognises lines that continue the entry before them: stack-trace frames, code frames with
// their caret lines, and the "Plugin:"/"File:" notes of bundler errors.

#include <string>
#include <string_view>

namespace trawlex::ingest {

// Whether a parsed line's message, with its ANSI colour escapes removed, has the shape of a
// continuation line. `scratch` holds the stripped copy when the message has escapes.
bool looks_like_continuation(std::string_view message, std::string& scratch);

}  // namespace trawlex::ingest
