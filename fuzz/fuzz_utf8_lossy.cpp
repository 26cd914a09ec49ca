// The lossy UTF-8 decoder: its output is valid UTF-8, leaves valid input alone, and agrees with
// the code-point walk and with the appending form.

#include "base/utf8.hpp"
#include "fuzz_check.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Lines are cut to their cap before they are decoded; this is plenty to find faults.
constexpr std::size_t kMaxInput = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace trawlex;
    if (size > kMaxInput) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::string decoded = base::decode_lossy_utf8(text);
    fuzz::check(base::is_valid_utf8(decoded), "the decoding is valid UTF-8");
    fuzz::check(base::is_valid_utf8(text) == (decoded == text), "only invalid input changes");
    fuzz::check(base::decode_lossy_utf8(decoded) == decoded, "decoding twice changes nothing more");

    std::string appended = "prefix";
    base::append_lossy_utf8(appended, text);
    fuzz::check(appended == "prefix" + decoded, "appending decodes alike");

    // Code point by code point, and sequence by sequence.
    std::string walked;
    std::string by_length;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        const char32_t cp = base::next_code_point(text, i);
        fuzz::check(i > at && i <= text.size(), "the walk advances within the text");
        base::append_code_point(walked, cp);

        std::size_t subpart = 0;
        const std::size_t n = base::utf8_sequence_length(text, at, &subpart);
        if (n > 0) {
            fuzz::check(n == i - at, "a valid sequence is walked whole");
            by_length.append(text.substr(at, n));
        } else {
            fuzz::check(subpart == i - at, "an invalid subpart is walked whole");
            fuzz::check(cp == U'\uFFFD', "an invalid subpart reads as U+FFFD");
            by_length.append(base::kReplacementChar);
        }
    }
    fuzz::check(walked == decoded, "the code-point walk decodes alike");
    fuzz::check(by_length == decoded, "the sequence lengths decode alike");
    return 0;
}
