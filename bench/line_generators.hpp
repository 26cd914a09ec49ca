#pragma once
// Deterministic generators of realistic log lines, one family per compiled-in format.

#include <cstdint>
#include <string>
#include <vector>

namespace trawlex::bench {

// "json_generic" NDJSON of about 170 bytes, "logfmt", "java_log", "java_trace" (java_log whose
// every tenth entry or so is an error with a stack trace: one string of 12 to 33 lines joined by
// "\n"), "access_log", "syslog", "plaintext".
// Line i carries the timestamp of line `first` + i, so consecutive calls continue one file.
// Lines step a tenth of a second; with `jittered` milliseconds the ISO timestamps take any
// millisecond of their second (so they go back now and then within a second), with `ordered` only
// one of their own tenth, so they always increase.
enum class Millis { jittered, ordered };
std::vector<std::string> generate_lines(const std::string& format, std::size_t count, std::uint64_t seed = 42,
                                        std::size_t first = 0, Millis millis = Millis::jittered);

}  // namespace trawlex::bench
