/*
 * Coroutine wrappers that connect the container commands to the Docker client and the source
 * service. Listing blocks, so it runs on the pool and its result is awaited; starting a source is
 * a direct call.
 */
#include "commands/docker_commands.hpp"

#include "runtime/run_blocking.hpp"
#include "sources/docker/docker_client.hpp"

#include <utility>

namespace trawlex::commands::sources {

namespace {

// A new client per call: nothing is kept between calls, and the engine may come and go.
base::Result<std::vector<DockerContainerInfo>> list_running_containers() {
    namespace docker = ::trawlex::sources::docker;
    auto client = docker::DockerClient::create(docker::DockerClientOptions::local_defaults());
    if (!client) return client.take_error();
    return client->list_containers();
}

}  // namespace

// ctx is held by reference and read when the coroutine runs, so it must outlive the await, and
// ctx.pool must not be null.
asio::awaitable<base::Result<std::vector<DockerContainerInfo>>> list_docker_containers(const CommandContext& ctx) {
    co_return co_await ::trawlex::runtime::run_blocking(*ctx.pool, [] { return list_running_containers(); });
}

asio::awaitable<std::string> start_docker_source(std::string container_id, std::string container_name,
                                                 ::trawlex::runtime::ChannelPtr on_message, const CommandContext& ctx) {
    co_return ctx.sources.start_docker(container_id, container_name, std::move(on_message));
}

}  // namespace trawlex::commands::sources
