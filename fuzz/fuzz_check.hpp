#pragma once
// What every fuzz target asserts besides "no crash": a broken invariant prints what broke and
// traps, so that libFuzzer (or the replay under the sanitizers) stops on that input.

#include "base/json_reader.hpp"
#include "types/timestamp.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace trawlex::fuzz {

[[noreturn]] inline void broken(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    if (!detail.empty()) std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
    std::fflush(stderr);
    __builtin_trap();
}

inline void check(bool ok, const char* what, std::string_view detail = {}) {
    if (!ok) broken(what, detail);
}

// What our writer produced must read back. Values taken from lines nest up to the line
// reader's depth; the records around them add a few levels, so the limit here is generous.
inline void check_valid_json(std::string_view text, const char* what) {
    auto parsed = base::parse_json(text, 1024);
    if (!parsed) broken(what, parsed.error().message);
}

// Every timestamp the readers produce is one the type can hold.
inline void check_timestamp(const types::Timestamp& t, const char* what) {
    const auto from = types::Timestamp::from_seconds(t.seconds, t.nanos);
    check(t.nanos < 1'000'000'000 && from.has_value(), what);
}

}  // namespace trawlex::fuzz
