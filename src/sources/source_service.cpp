/*
 * Opens, restarts, attaches to and stops sources. An opening first runs its checks, if it has any,
 * then registers the source with its relay, spawns the task and stores the task's handle under the
 * same id, whose text goes back to the caller. Registration precedes the spawn because the task is
 * given the id and the relay. Stopping a source for good and restarting a command hold the
 * lifecycle mutex so that they cannot interleave; attaching a channel and stopping a command do
 * without it and work through the relay and handle maps.
 */
#include "sources/source_service.hpp"

#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "sources/command/command_source.hpp"
#include "sources/docker/container_source.hpp"
#include "sources/file/file_source.hpp"
#include "sources/pipe/pipe_listener.hpp"
#include "sources/pipe/pipe_name.hpp"
#include "sources/pipe/pipe_source.hpp"
#include "sources/private_socket.hpp"
#include "sources/source_handle.hpp"
#include "sources/source_registration.hpp"
#include "sources/source_registration_stop.hpp"
#include "sources/source_service_file_check.hpp"
#include "sources/streamed/stdin_source.hpp"

#include <mutex>
#include <utility>

namespace trawlex::sources::service {

namespace {

// Passes on the state's own index and sequence counter, the same two that open_file hands to its
// task, so streamed and file sources share one index and one counter.
StreamedTask streamed_task(const app::AppState& state, const base::Uuid& id, ::trawlex::runtime::ChannelPtr channel) {
    return StreamedTask{id, std::move(channel), state.global_index, state.seq_counter, state.session_files};
}

// A source entered in the catalog, and the relay its task sends through.
struct Registered {
    base::Uuid id;
    ::trawlex::runtime::ChannelPtr relay;
};

// The same status goes into the index and the relay, so a page that attaches before the task has
// reported is told what the index lists.
Registered register_source(const app::AppState& state, std::optional<std::string> path, std::string name,
                           std::string source_type, const std::string& status, ::trawlex::runtime::ChannelPtr page) {
    const base::Uuid id =
        SourceRegistration::create(state, std::move(path), std::move(name), std::move(source_type), status);
    return Registered{id, SourceRegistration::open_relay(id, state, status, std::move(page))};
}

}  // namespace

base::Result<std::string> SourceService::open_file(const std::string& path,
                                                   ::trawlex::runtime::ChannelPtr channel) const {
    // A refused path returns here, before an id exists, so nothing has to be taken out of the
    // index again.
    if (auto openable = check_file_source_path(path); !openable) return openable.take_error();
    const auto& state = context_.state;
    auto source = register_source(state, path, file_source_name(path), "file", "loading", std::move(channel));
    auto handle = file::spawn_file_source(context_.executor, *context_.pool, source.id, path, std::move(source.relay),
                                          state.global_index, state.seq_counter);
    return SourceRegistration::insert_handle(source.id, state, std::move(handle));
}

std::string SourceService::start_stdin(::trawlex::runtime::ChannelPtr channel) const {
    const auto& state = context_.state;
    auto source = register_source(state, std::nullopt, "stdin", "stdin", "active", std::move(channel));
    // The id and the relay are separate members, so moving the relay into the task leaves
    // source.id usable for storing the handle below.
    auto handle = stdin::spawn_stdin_source(context_.executor, *context_.pool, context_.paths,
                                            streamed_task(state, source.id, std::move(source.relay)));
    return SourceRegistration::insert_handle(source.id, state, std::move(handle));
}

base::Result<PipeSourceResult> SourceService::create_pipe(const std::string& name,
                                                          ::trawlex::runtime::ChannelPtr channel) const {
    // The name goes into the socket's path, so it is checked before that path is built.
    if (auto valid = validate_pipe_name(name); !valid) return valid.take_error();
    auto dir = pipe::pipes_dir(context_.paths);
    if (!dir) return dir.take_error();
    auto socket_path = pipe::socket_path_for(dir.value(), name);
    // Binding comes before registration: a failed bind leaves nothing listed, and the socket
    // exists by the time the caller learns its path.
    auto listener = bind_private_listener(socket_path);
    if (!listener) return listener.take_error();
    const auto& state = context_.state;
    auto source = register_source(state, std::nullopt, name, "pipe", "waiting", std::move(channel));
    auto handle = pipe::spawn_pipe_source(context_.executor, *context_.pool, context_.paths,
                                          std::move(listener).value(), socket_path,
                                          streamed_task(state, source.id, std::move(source.relay)));
    PipeSourceResult result;
    result.source_id = SourceRegistration::insert_handle(source.id, state, std::move(handle));
    // A native path need not be valid UTF-8, so the text given back can differ from the path that
    // was bound.
    result.socket_path = base::decode_lossy_utf8(socket_path.native());
    return result;
}

std::string SourceService::start_command(std::optional<std::string> name, const std::string& command,
                                         std::optional<std::string> working_dir,
                                         ::trawlex::runtime::ChannelPtr channel) const {
    const auto& state = context_.state;
    // Without a name the command line itself is listed: "tail -f app.log" started with no name
    // appears as "tail -f app.log". A name that is given but empty is kept, since value_or looks
    // just at whether there is a value.
    auto source = register_source(state, std::nullopt, name.value_or(command), "command", "active", std::move(channel));
    auto handle = command::spawn_command_source(context_.executor, *context_.pool, context_.paths, command,
                                                std::move(working_dir),
                                                streamed_task(state, source.id, std::move(source.relay)));
    return SourceRegistration::insert_handle(source.id, state, std::move(handle));
}

// Runs a new task under an id that is already in use. The order matters: the old relay is silenced
// and the old task told to stop before the index says "active", and the new relay must exist
// before the task that sends through it.
base::Result<void> SourceService::restart_command(std::string_view id_text, std::optional<std::string> name,
                                                  const std::string& command, std::optional<std::string> working_dir,
                                                  ::trawlex::runtime::ChannelPtr channel) const {
    auto parsed = base::Uuid::parse(id_text);
    if (!parsed) return parsed.take_error();
    const base::Uuid id = parsed.value();
    const auto& state = context_.state;
    // A removal of this source waits for the whole restart, or the restart for the removal.
    std::lock_guard lifecycle(*state.source_lifecycle);
    // The old run's last status ("stopped") may come after the new run's first: it is not the
    // source's any more.
    state.source_relays->with(id, [](std::shared_ptr<ingest::SourceRelay>& relay) { relay->retire(); });
    // The old handle stays stored (without its sender) until the new one replaces it.
    state.source_handles->with(id, [](std::unique_ptr<app::SourceHandle>& handle) { handle->stop(); });
    {
        // The lock spans the removal check and the metadata update, so both act on one state of
        // the index, and it ends with this block, before the index is handed to the new relay and
        // task.
        auto index = state.global_index->lock();
        // A removed source stays removed: nothing is started for it. An id that was never a
        // source is run all the same but stays unlisted.
        if (index->is_removed(id)) return {};
        const auto& metas = index->catalog().metas;
        if (const auto known = metas.find(id); known != metas.end()) {
            // Changes a copy, as the entry found belongs to the catalog that the registration
            // below updates. What is not set here carries over: a source named "build" with status
            // "stopped", restarted without a name, becomes "build" with status "active" and no
            // reason.
            storage::SourceMeta meta = known->second;
            meta.status = "active";
            meta.reason.reset();
            if (name) meta.name = *name;
            index->register_source_meta(id, std::move(meta));
        }
    }
    // The relay retired above is still in the map, so open_relay retires it once more as it
    // replaces it; retire has to bear a second call.
    auto relay = SourceRegistration::open_relay(id, state, "active", std::move(channel));
    auto handle = command::spawn_command_source(context_.executor, *context_.pool, context_.paths, command,
                                                std::move(working_dir), streamed_task(state, id, std::move(relay)));
    SourceRegistration::insert_handle(id, state, std::move(handle));
    return {};
}

std::string SourceService::start_docker(const std::string& container_id, const std::string& container_name,
                                        ::trawlex::runtime::ChannelPtr channel) const {
    const auto& state = context_.state;
    // The container's name serves for the listing; the task is given the container's id instead.
    auto source = register_source(state, std::nullopt, container_name, "docker", "active", std::move(channel));
    auto handle = docker::spawn_docker_source(context_.executor, *context_.pool, context_.paths, container_id,
                                              streamed_task(state, source.id, std::move(source.relay)));
    return SourceRegistration::insert_handle(source.id, state, std::move(handle));
}

base::Result<std::uint64_t> SourceService::stop(std::string_view id_text, const app::AppState& state) {
    // stop_source locks the lifecycle mutex itself, so a caller must not hold it already.
    return stop_source(id_text, state);
}

base::Result<void> SourceService::attach_channel(std::string_view id_text, ::trawlex::runtime::ChannelPtr channel,
                                                 const app::AppState& state) {
    auto id = base::Uuid::parse(id_text);
    if (!id) return id.take_error();
    std::shared_ptr<ingest::SourceRelay> relay;
    // Copying the shared pointer keeps the relay alive once the map's lock is released, even if a
    // stop removes it from the map in the meantime. A pointer that is still null afterwards means
    // the id has no relay.
    state.source_relays->with(id.value(), [&relay](std::shared_ptr<ingest::SourceRelay>& stored) { relay = stored; });
    if (!relay) return base::make_error("Source not found: " + std::string(id_text));
    // Outside the map's lock: the attach reads the index.
    relay->attach(std::move(channel));
    return {};
}

base::Result<void> SourceService::stop_command(std::string_view id_text, const app::AppState& state) {
    auto id = base::Uuid::parse(id_text);
    if (!id) return id.take_error();
    // Ends the run but keeps the source: its handle, relay and index entry stay, which is what
    // restart_command builds on. The lookup's outcome is not reported, so an id without a handle
    // gets the same answer, and a repeated call finds the handle's sender gone and sends nothing.
    state.source_handles->with(id.value(), [](std::unique_ptr<app::SourceHandle>& handle) { handle->stop(); });
    return {};
}

}  // namespace trawlex::sources::service
