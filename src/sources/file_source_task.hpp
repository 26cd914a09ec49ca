#pragma once
// What a file source's task owns across its initial read and its tail, and the steps both share.

#include "base/uuid.hpp"
#include "formats/loaded_format.hpp"
#include "ingest/line_indexer.hpp"
#include "runtime/channel.hpp"
#include "storage/shared_index.hpp"
#include "types/index_entry.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trawlex::sources::file {

struct FileTask {
    FileTask(base::Uuid id, std::string file_path, ::trawlex::runtime::ChannelPtr source_channel,
             storage::SharedIndexPtr shared_index, std::shared_ptr<ingest::SeqCounter> counter);

    base::Uuid source_id;
    std::string path;
    ::trawlex::runtime::ChannelPtr channel;
    storage::SharedIndexPtr index;
    std::shared_ptr<ingest::SeqCounter> seq_counter;
    // Given to every line indexer of this file; none when the path names no file.
    std::optional<std::string> file_name;
    // None until a line indexer has detected one.
    formats::loader::FormatPtr format;
    // Where the next tail read starts.
    std::uint64_t tail_offset = 0;
    std::vector<types::IndexEntry> tail_pending;
    // Set once the stop signal has arrived. The source is being removed then, so nothing more of
    // it may reach the index.
    std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);

    bool stop_requested() const { return stopped->load(std::memory_order_acquire); }
};

// Makes a format that a line indexer detected the current one, records it in the catalog and
// tells the page; a failed send is of no consequence. Does nothing once the task is stopped.
void record_detected_format(FileTask& task, formats::loader::FormatPtr format);

}  // namespace trawlex::sources::file
