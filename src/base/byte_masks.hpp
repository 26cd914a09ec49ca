#pragma once
// Byte classes of a text as bit masks, 64 bytes at a time, for the scans a search runs on every
// line it reads. GCC's vector extensions keep it portable (the build does not vectorize plain
// loops at -O2); on x86 one instruction gathers a lane's bits.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trawlex::base::bytes {

typedef unsigned char Lanes __attribute__((vector_size(16)));
typedef signed char LaneBits __attribute__((vector_size(16)));  // what a comparison gives: 0 or -1

inline constexpr std::size_t kBlock = 64;

inline Lanes splat(unsigned char b) { return Lanes{} + b; }

inline Lanes load(const char* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Whether every byte of `text` is ASCII: the common case of a search's texts, passed over sixteen
// bytes at a time.
inline bool all_ascii(std::string_view text) {
    Lanes high{};
    std::size_t i = 0;
    for (; i + 16 <= text.size(); i += 16) high |= load(text.data() + i);
    unsigned char any = 0;
    for (int lane = 0; lane < 16; ++lane) any |= high[lane];
    for (; i < text.size(); ++i) any |= static_cast<unsigned char>(text[i]);
    return any < 0x80;
}

// Bit i for lane i whose comparison held.
inline std::uint64_t lane_bits(LaneBits v) {
#if defined(__SSE2__)
    return static_cast<std::uint16_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(v)));
#else
    std::uint64_t out = 0;
    for (int i = 0; i < 16; ++i) out |= static_cast<std::uint64_t>(v[i] != 0) << i;
    return out;
#endif
}

// Up to 64 bytes of a text; bytes past its end read as zero, so callers mask them off with
// valid().
class Block {
public:
    Block(const char* p, std::size_t size) : size_(std::min(size, kBlock)) {
        if (size_ == kBlock) {
            for (int i = 0; i < 4; ++i) lanes_[i] = load(p + 16 * i);
        } else {
            char copy[kBlock] = {};
            std::memcpy(copy, p, size_);
            for (int i = 0; i < 4; ++i) lanes_[i] = load(copy + 16 * i);
        }
    }

    std::uint64_t valid() const { return size_ == kBlock ? ~std::uint64_t{0} : (std::uint64_t{1} << size_) - 1; }
    std::size_t size() const { return size_; }

    // Bit i for byte i where `test` (a comparison of a lane vector) holds.
    template <class Test>
    std::uint64_t mask(Test&& test) const {
        return lane_bits(test(lanes_[0])) | lane_bits(test(lanes_[1])) << 16 | lane_bits(test(lanes_[2])) << 32 |
               lane_bits(test(lanes_[3])) << 48;
    }
    std::uint64_t equal(unsigned char b) const {
        const Lanes s = splat(b);
        return mask([&](Lanes v) { return v == s; });
    }

private:
    Lanes lanes_[4];
    std::size_t size_;
};

// Bit i set where an odd number of the bits 0..i of `x` are: with the quotes of a text without
// escapes, the opening quotes and the strings' insides.
inline std::uint64_t prefix_xor(std::uint64_t x) {
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

}  // namespace trawlex::base::bytes
