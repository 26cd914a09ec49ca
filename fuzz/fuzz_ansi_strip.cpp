// The ANSI stripper, checked against the same rule in a regular-expression engine: every
// ESC "[" [0-9;]* letter goes, leftmost first, and nothing else changes.

#include "fuzz_check.hpp"
#include "text/ansi.hpp"

#include <re2/re2.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Messages are cut to the line cap before they are stripped; this is plenty to find faults.
constexpr std::size_t kMaxInput = 1 << 20;

const RE2& escape_rule() {
    static const RE2 rule = [] {
        RE2::Options options;
        options.set_encoding(RE2::Options::EncodingLatin1);
        return RE2("\x1b\\[[0-9;]*[A-Za-z]", options);
    }();
    return rule;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace trawlex;
    if (size > kMaxInput) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    std::string expected(text);
    RE2::GlobalReplace(&expected, escape_rule(), "");

    static std::string scratch;  // reused, as the callers reuse theirs
    const std::string_view stripped = parser::strip_ansi(text, scratch);
    fuzz::check(stripped == expected, "the stripper removes exactly the escape sequences", text);
    if (text.find('\x1b') == std::string_view::npos) {
        fuzz::check(stripped.data() == text.data(), "a text without escapes is handed back as it stands");
    }
    fuzz::check(parser::strip_ansi(text) == expected, "both forms strip alike");
    return 0;
}
