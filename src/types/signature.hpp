#pragma once
// The 64-bit character signature of a text: a bit per byte hash and per adjacent byte pair,
// ASCII letters folded. A text that contains another (ignoring ASCII case) has every bit of the
// other's signature, which lets the search skip entries without reading them.

#include <cstdint>
#include <string_view>

namespace trawlex::types {

namespace signature_detail {
constexpr unsigned lower_byte(unsigned char b) { return (b >= 'A' && b <= 'Z') ? b + 0x20u : b; }
constexpr unsigned bit_of(unsigned v) { return (v * 51u) % 64u; }
}  // namespace signature_detail

constexpr std::uint64_t signature(std::string_view text) {
    using namespace signature_detail;
    std::uint64_t bits = 0;
    unsigned prev_h = 0;
    bool has_prev = false;
    for (char c : text) {
        const unsigned lc = lower_byte(static_cast<unsigned char>(c));
        const unsigned h = bit_of(lc ^ 0x25u);
        bits |= std::uint64_t{1} << h;
        bits |= std::uint64_t{1} << bit_of(lc ^ 0x0Au);
        if (has_prev) bits |= std::uint64_t{1} << bit_of(prev_h ^ lc);
        prev_h = h;
        has_prev = true;
    }
    return bits;
}

// abc and ABC give the bits 12, 17, 37, 42, 43, 50 and 56.
static_assert(signature("abc") == ((1ull << 12) | (1ull << 17) | (1ull << 37) | (1ull << 42) | (1ull << 43) |
                                   (1ull << 50) | (1ull << 56)));
static_assert(signature("ABC") == signature("abc"));
static_assert(signature("") == 0);

}  // namespace trawlex::types
