#pragma once
// Lines from a file descriptor (standard input, a pipe socket connection, a command's pipe):
// "\n" ends a line and a "\r" before it goes; bytes after the last "\n" are a line at the end.
// Invalid UTF-8 is replaced, never an error, so one bad byte cannot end a source.

#include "base/unique_fd.hpp"
#include "sources/streamed/streamed_input.hpp"
#include "sources/streamed/streamed_interrupt.hpp"
#include "sources/streamed_line_limit.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace trawlex::sources {

class FdLineReader final : public StreamedLineReader {
public:
    static constexpr std::size_t kMaxLine = kMaxStreamedLine;

    FdLineReader(base::UniqueFd fd, std::shared_ptr<InputInterrupt> interrupt, std::size_t buffer_size = 64 * 1024);

    // Ends (nullopt) at the end of the input and once the interrupt is raised.
    base::Result<std::optional<std::string>> read_line() override;
    // Adds every complete line the buffer holds once the first is there, up to a batch's worth.
    base::Result<bool> read_lines(ingest::LineBatch& batch) override;

    // A 1 MiB read of a fast writer is one batch: its lines are indexed together, in pieces.
    static constexpr std::size_t kBatchLines = 16384;
    static constexpr std::size_t kBatchBytes = std::size_t{1} << 20;

private:
    base::Result<bool> fill();
    // Moves the next line out of the buffer into `out` without reading; false when the buffer
    // holds no complete line.
    bool take_buffered(std::string& out);
    void take(std::size_t length, std::size_t consumed, std::string& out);

    base::UniqueFd fd_;
    std::shared_ptr<InputInterrupt> interrupt_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    // Where the search for "\n" goes on, so a long line is not scanned again after each read.
    std::size_t scanned_ = 0;
    bool at_end_ = false;
};

}  // namespace trawlex::sources
