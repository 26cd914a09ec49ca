/*
 * Sets up the state a file source's task carries and publishes a detected format in a fixed order:
 * the task's own field, then the index, then the channel.
 */
#include "sources/file_source_task.hpp"

#include "sources/source_handle.hpp"
#include "ingest/notify.hpp"

#include <utility>

namespace trawlex::sources::file {

// file_name is computed from path, not from the moved-from file_path; path is declared earlier, so
// it is already set.
FileTask::FileTask(base::Uuid id, std::string file_path, ::trawlex::runtime::ChannelPtr source_channel,
                   storage::SharedIndexPtr shared_index, std::shared_ptr<ingest::SeqCounter> counter)
    : source_id(id),
      path(std::move(file_path)),
      channel(std::move(source_channel)),
      index(std::move(shared_index)),
      seq_counter(std::move(counter)),
      file_name(path_file_name(path)) {}

void record_detected_format(FileTask& task, formats::loader::FormatPtr format) {
    if (!format || task.stop_requested()) return;
    task.format = std::move(format);
    task.index->lock()->register_source_format(task.source_id, task.format);
    (void)ingest::notify::send_format_detected(*task.channel, *task.format);
}

}  // namespace trawlex::sources::file
