#pragma once
// Where a streamed source stores its lines so that entries can point at them: the stream
// ingestor writes each line through this and indexes it at the returned offset.

#include "base/result.hpp"

#include <cstdint>
#include <string_view>

namespace trawlex::ingest {

class SessionWriter {
public:
    virtual ~SessionWriter() = default;
    // Appends the line and a "\n"; the offset at which the line starts.
    virtual base::Result<std::uint64_t> write_line(std::string_view line) = 0;
};

}  // namespace trawlex::ingest
