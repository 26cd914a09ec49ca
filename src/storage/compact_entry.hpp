#pragma once
// The stored form of an index entry: 36 bytes instead of the public record's 64. The source is
// an ordinal into the store's source table, the end a length beside the start.

#include "types/log_level.hpp"

#include <cstdint>

namespace trawlex::storage {

// Sequence numbers share a word with the source ordinal.
inline constexpr unsigned kSeqBits = 40;
inline constexpr std::uint64_t kMaxSeq = (std::uint64_t{1} << kSeqBits) - 1;
inline constexpr std::uint32_t kMaxOrdinal = (std::uint32_t{1} << (64 - kSeqBits)) - 1;
// Longer ranges are kept at this length, far beyond the 16 MiB that read-back takes of an entry.
inline constexpr unsigned kLevelBits = 3;
inline constexpr std::uint32_t kMaxLength = (std::uint32_t{1} << (32 - kLevelBits)) - 1;
static_assert(types::kLevelCount <= (1u << kLevelBits));

#pragma pack(push, 4)
struct CompactEntry {
    std::uint64_t start_offset;
    std::int64_t timestamp_ms;
    std::uint64_t signature;
    std::uint64_t seq_and_ordinal;   // seq in the low 40 bits, source ordinal above
    std::uint32_t length_and_level;  // byte length in the high 29 bits, level in the low 3

    std::uint64_t seq() const { return seq_and_ordinal & kMaxSeq; }
    std::uint32_t ordinal() const { return static_cast<std::uint32_t>(seq_and_ordinal >> kSeqBits); }
    std::uint32_t length() const { return length_and_level >> kLevelBits; }
    types::LogLevel level() const {
        return static_cast<types::LogLevel>(length_and_level & ((1u << kLevelBits) - 1));
    }
};
#pragma pack(pop)

static_assert(sizeof(CompactEntry) == 36);

}  // namespace trawlex::storage
