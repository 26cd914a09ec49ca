#pragma once
// The 64-bit character signature of a text: a bit per byte hash and per adjacent byte pair,
// ASCII letters folded. A text that contains another (ignoring ASCII case) has every bit of the
// other's signature, which lets the search skip entries without reading them.

#include <array>
#include <cstdint>
#include <string_view>

namespace trawlex::types {

namespace signature_detail {
constexpr unsigned lower_byte(unsigned char b) { return (b >= 'A' && b <= 'Z') ? b + 0x20u : b; }
constexpr unsigned bit_of(unsigned v) { return (v * 51u) % 64u; }

// Per byte value: its two single-byte bits, its pair hash h and its lower-cased value.
struct Tables {
    std::array<std::uint64_t, 256> bits{};
    std::array<std::uint8_t, 256> h{};
    std::array<std::uint8_t, 256> lc{};
    constexpr Tables() {
        for (unsigned b = 0; b < 256; ++b) {
            const unsigned l = lower_byte(static_cast<unsigned char>(b));
            lc[b] = static_cast<std::uint8_t>(l);
            h[b] = static_cast<std::uint8_t>(bit_of(l ^ 0x25u));
            bits[b] = (std::uint64_t{1} << h[b]) | (std::uint64_t{1} << bit_of(l ^ 0x0Au));
        }
    }
};
inline constexpr Tables kTables;

constexpr std::uint64_t pair_bit(unsigned char a, unsigned char b) {
    return std::uint64_t{1} << bit_of(kTables.h[a] ^ kTables.lc[b]);
}
}  // namespace signature_detail

// Four accumulators, so that the ORs of neighbouring bytes do not wait for each other.
constexpr std::uint64_t signature(std::string_view text) {
    using namespace signature_detail;
    const std::size_t n = text.size();
    if (n == 0) return 0;
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    std::uint64_t a = kTables.bits[at(0)], b = 0, c = 0, d = 0;
    std::size_t i = 1;
    for (; i + 1 < n; i += 2) {
        a |= kTables.bits[at(i)];
        b |= pair_bit(at(i - 1), at(i));
        c |= kTables.bits[at(i + 1)];
        d |= pair_bit(at(i), at(i + 1));
    }
    if (i < n) {
        a |= kTables.bits[at(i)];
        b |= pair_bit(at(i - 1), at(i));
    }
    return a | b | c | d;
}

// abc and ABC give the bits 12, 17, 37, 42, 43, 50 and 56.
static_assert(signature("abc") == ((1ull << 12) | (1ull << 17) | (1ull << 37) | (1ull << 42) | (1ull << 43) |
                                   (1ull << 50) | (1ull << 56)));
static_assert(signature("ABC") == signature("abc"));
static_assert(signature("") == 0);

}  // namespace trawlex::types
