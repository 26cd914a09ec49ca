#pragma once
// Index entries made up for the storage tests: a source id from a small number, offsets and a
// signature from the seq.

#include "base/uuid.hpp"
#include "types/index_entry.hpp"

#include <cstdint>

namespace trawlex::storage::test_entries {

inline base::Uuid id(std::uint8_t n) {
    base::Uuid u;
    u.bytes[15] = n;
    return u;
}

inline types::IndexEntry entry(std::uint8_t source, std::uint64_t seq, std::int64_t ts,
                               types::LogLevel level = types::LogLevel::Info) {
    types::IndexEntry e;
    e.source_id = id(source);
    e.seq = seq;
    e.timestamp_ms = ts;
    e.level = level;
    e.start_offset = seq * 10;
    e.end_offset = seq * 10 + 10;
    e.signature = seq;
    return e;
}

}  // namespace trawlex::storage::test_entries
