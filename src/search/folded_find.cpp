#include "search/folded_find.hpp"

#include "base/byte_masks.hpp"

#include <array>
#include <cstdint>
#include <cstring>

namespace trawlex::search::matcher {

namespace {

constexpr std::array<unsigned char, 256> make_lower_table() {
    std::array<unsigned char, 256> t{};
    for (unsigned i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + 0x20 : i);
    return t;
}
constexpr std::array<unsigned char, 256> kLower = make_lower_table();

inline bool equal_folded(const unsigned char* text, const unsigned char* needle, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (kLower[text[i]] != needle[i]) return false;
    }
    return true;
}

// Setting bit 5 lowers exactly the capitals A-Z onto a-z, so (byte | mask) == target, with mask
// 0x20 for a letter target and 0 otherwise, finds the byte in either case and nothing else.
inline unsigned char case_mask(unsigned char target) { return target >= 'a' && target <= 'z' ? 0x20 : 0; }

using base::bytes::Lanes;
using base::bytes::splat;
constexpr std::size_t kLanes = sizeof(Lanes);

inline Lanes load(const unsigned char* p) { return base::bytes::load(reinterpret_cast<const char*>(p)); }

}  // namespace

std::size_t find_folded(std::string_view text_view, std::string_view needle_view) {
    constexpr std::size_t npos = std::string_view::npos;
    const std::size_t n = needle_view.size();
    if (n == 0) return 0;
    if (n > text_view.size()) return npos;
    const auto* text = reinterpret_cast<const unsigned char*>(text_view.data());
    const auto* needle = reinterpret_cast<const unsigned char*>(needle_view.data());
    const unsigned char first = needle[0];
    const unsigned char last = needle[n - 1];
    // Candidates are the positions where both the needle's first and last bytes fit; only those
    // are compared in full.
    const std::size_t starts = text_view.size() - n + 1;  // positions a match may begin at
    std::size_t i = 0;
    if (starts >= kLanes) {
        const Lanes first_v = splat(first), first_mask = splat(case_mask(first));
        const Lanes last_v = splat(last), last_mask = splat(case_mask(last));
        for (; i + kLanes <= starts; i += kLanes) {
            const auto hit =
                ((load(text + i) | first_mask) == first_v) & ((load(text + i + n - 1) | last_mask) == last_v);
            // Only the lanes that hit are compared in full.
            for (std::uint64_t lanes = base::bytes::lane_bits(hit); lanes != 0; lanes &= lanes - 1) {
                const auto lane = static_cast<std::size_t>(__builtin_ctzll(lanes));
                if (equal_folded(text + i + lane + 1, needle + 1, n > 2 ? n - 2 : 0)) return i + lane;
            }
        }
    }
    for (; i < starts; ++i) {
        if (kLower[text[i]] == first && kLower[text[i + n - 1]] == last &&
            equal_folded(text + i + 1, needle + 1, n > 2 ? n - 2 : 0)) {
            return i;
        }
    }
    return npos;
}

bool contains_folded(std::string_view text, std::string_view needle) {
    return find_folded(text, needle) != std::string_view::npos;
}

}  // namespace trawlex::search::matcher
