#pragma once
// Telling, without reading it into a record, that an answer line is already exactly what the
// writer makes of it: the client can then print the line as it came instead of reading and
// writing it again, and prints the same bytes either way. Only the lines an answer has many of
// (`entry` and `context`) are recognised; every other line takes the full way.

#include <string_view>

namespace trawlex::ipc {

enum class WrittenRow { none, entry, context };

// `entry` or `context` when `line` (no line feed, already trimmed) reads as that response and
// write_response() of what it reads gives `line` back byte for byte; otherwise none, which
// says nothing about whether the line reads at all. The line must be valid UTF-8.
WrittenRow written_row(std::string_view line);

}  // namespace trawlex::ipc
