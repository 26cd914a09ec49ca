#pragma once
// Where a streamed source stores its lines so that entries can point at them: the stream
// ingestor writes each line through this and indexes it at the returned offset.

#include "base/result.hpp"
#include "ingest/line_batch.hpp"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace trawlex::ingest {

class SessionWriter {
public:
    virtual ~SessionWriter() = default;
    // Appends the line and a "\n"; the offset at which the line starts.
    virtual base::Result<std::uint64_t> write_line(std::string_view line) = 0;

    // Appends each line with its "\n", in order, and puts where each starts into `offsets`.
    // On an error `offsets` holds the lines stored before it. This one writes line by line; a
    // writer may store the lot at once.
    virtual base::Result<void> write_lines(std::span<const std::string_view> lines, std::vector<std::uint64_t>& offsets) {
        offsets.clear();
        for (const auto line : lines) {
            auto offset = write_line(line);
            if (!offset) return offset.take_error();
            offsets.push_back(*offset);
        }
        return {};
    }

    // The same for records that already end in their "\n", held in one buffer: a writer may store
    // the buffer as it is. This one hands the lines without their "\n" to write_lines.
    virtual base::Result<void> write_records(const LineBatch& records, std::vector<std::uint64_t>& offsets) {
        std::vector<std::string_view> lines;
        lines.reserve(records.size());
        for (std::size_t i = 0; i < records.size(); ++i) lines.push_back(records[i].substr(0, records[i].size() - 1));
        return write_lines(lines, offsets);
    }
};

}  // namespace trawlex::ingest
