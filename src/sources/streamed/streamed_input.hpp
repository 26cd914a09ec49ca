#pragma once
// The input of a streamed source as a blocking line reader, pumped into the task's inbox from the
// blocking pool so that no io_context worker ever waits on it.

#include "base/result.hpp"
#include "ingest/session_writer.hpp"
#include "runtime/blocking_pool.hpp"
#include "sources/streamed/streamed_event.hpp"

#include <memory>
#include <optional>
#include <string>

namespace trawlex::sources {

class StreamedLineReader {
public:
    virtual ~StreamedLineReader() = default;
    // Blocks for the next line (without its line end); nullopt at the end of the input.
    virtual base::Result<std::optional<std::string>> read_line() = 0;

    // Blocks for at least one line and adds it, with whatever more lines are at hand without
    // waiting, to `batch`; false at the end of the input. This one reads a single line.
    virtual base::Result<bool> read_lines(ingest::LineBatch& batch) {
        auto line = read_line();
        if (!line) return line.take_error();
        if (!line.value()) return false;
        batch.add(*line.value());
        return true;
    }
};

// Pushes the reader's lines in batches, then its end or error, into the inbox. Waits while the inbox is
// full; stops reading once the inbox is gone. With a writer, each batch is stored first and pushed as
// stored records: the file is written on this thread while the task indexes the batch before.
void read_lines_into(StreamedLineReader& reader, StreamedProducer& inbox, ingest::SessionWriter* store = nullptr);

// The same as a pool job; the reader is destroyed on the pool thread.
void pump_lines(::trawlex::runtime::BlockingPool& pool, std::unique_ptr<StreamedLineReader> reader,
                StreamedProducer inbox);

}  // namespace trawlex::sources
