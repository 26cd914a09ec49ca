#pragma once
// Deterministic generators of realistic log lines, one family per compiled-in format.

#include <cstdint>
#include <string>
#include <vector>

namespace trawlex::bench {

// "json_generic" NDJSON of about 170 bytes, "logfmt", "java_log", "access_log", "syslog",
// "plaintext".
std::vector<std::string> generate_lines(const std::string& format, std::size_t count, std::uint64_t seed = 42);

}  // namespace trawlex::bench
