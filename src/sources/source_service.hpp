#pragma once
// What the source commands run: each operation checks its arguments and does what may fail
// before it registers the source, so a failed opening leaves nothing listed. Every started task
// runs detached on the runtime and sends to the page through the source's relay.

#include "app/app_state.hpp"
#include "base/result.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/channel.hpp"
#include "sources/paths.hpp"

#include <asio/any_io_executor.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trawlex::sources::service {

// The answer of `create_pipe`: the new source's id and where writers connect.
struct PipeSourceResult {
    std::string source_id;
    std::string socket_path;  // invalid UTF-8 replaced
};

// What the tasks need besides the app state: where they run and where files go.
struct SourceServiceContext {
    app::AppState state;
    asio::any_io_executor executor;
    ::trawlex::runtime::BlockingPool* pool;
    Paths paths;
};

class SourceService {
public:
    explicit SourceService(SourceServiceContext context) : context_(std::move(context)) {}

    // The id's text; "File not found: {}" with the path when it cannot be examined, the system's
    // text for a directory or a file it can't open for reading, "{} is not a regular file" for
    // a FIFO, socket or device (nothing registered in every case).
    base::Result<std::string> open_file(const std::string& path, ::trawlex::runtime::ChannelPtr channel) const;
    std::string start_stdin(::trawlex::runtime::ChannelPtr channel) const;
    base::Result<PipeSourceResult> create_pipe(const std::string& name, ::trawlex::runtime::ChannelPtr channel) const;
    std::string start_command(std::optional<std::string> name, const std::string& command,
                              std::optional<std::string> working_dir, ::trawlex::runtime::ChannelPtr channel) const;
    // Stops the old run, if any, and starts the command again under the same id; a source that
    // was removed is not started again (and a removal waits for a restart in flight).
    base::Result<void> restart_command(std::string_view id_text, std::optional<std::string> name,
                                       const std::string& command, std::optional<std::string> working_dir,
                                       ::trawlex::runtime::ChannelPtr channel) const;
    std::string start_docker(const std::string& container_id, const std::string& container_name,
                             ::trawlex::runtime::ChannelPtr channel) const;

    // Stops the source's task and removes it from the index; the active view's count after.
    static base::Result<std::uint64_t> stop(std::string_view id_text, const app::AppState& state);
    // Sends the source's messages to `channel` from now on, starting with its format, status and
    // the count; "Source not found: {}" with the id when no source has it (never opened, or
    // removed), the UUID parser's text for a text that is no id.
    static base::Result<void> attach_channel(std::string_view id_text, ::trawlex::runtime::ChannelPtr channel,
                                             const app::AppState& state);
    // Stops the task only: the handle, the catalog record and the entries stay.
    static base::Result<void> stop_command(std::string_view id_text, const app::AppState& state);

private:
    SourceServiceContext context_;
};

}  // namespace trawlex::sources::service
