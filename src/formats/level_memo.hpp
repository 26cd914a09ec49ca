#pragma once
// A bounded, lock-free memo of level values already mapped by one format. Level values repeat
// endlessly ("info", "ERROR", "30"), so most lines skip the level patterns after the first few.

#include "types/log_level.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

namespace trawlex::formats::loader {

class LevelMemo {
public:
    LevelMemo() = default;
    LevelMemo(const LevelMemo&) = delete;
    LevelMemo& operator=(const LevelMemo&) = delete;
    ~LevelMemo();

    // The memoised level of `value`, computing and storing it on a miss while there is room.
    template <class Compute>
    types::LogLevel get(std::string_view value, Compute&& compute) const {
        if (value.size() > kMaxValue) return compute(value);
        const std::size_t h = hash(value);
        for (std::size_t probe = 0; probe < kProbes; ++probe) {
            auto& slot = slots_[(h + probe) % kSlots];
            const Node* node = slot.load(std::memory_order_acquire);
            if (node == nullptr) {
                const types::LogLevel level = compute(value);
                store(slot, value, level);
                return level;
            }
            if (node->matches(value)) return node->level;
        }
        return compute(value);
    }

private:
    static constexpr std::size_t kSlots = 256;
    static constexpr std::size_t kProbes = 8;
    static constexpr std::size_t kMaxValue = 24;

    struct Node {
        std::uint8_t size;
        char text[kMaxValue];
        types::LogLevel level;
        bool matches(std::string_view v) const {
            return v.size() == size && std::string_view(text, size) == v;
        }
    };

    static std::size_t hash(std::string_view v) {
        std::uint64_t h = 1469598103934665603ULL;
        for (char c : v) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }

    void store(std::atomic<const Node*>& slot, std::string_view value, types::LogLevel level) const;

    mutable std::array<std::atomic<const Node*>, kSlots> slots_{};
};

}  // namespace trawlex::formats::loader
