#pragma once
// The "Attach to Container" commands: the running containers and following one of them.

#include "base/result.hpp"
#include "commands/command_context.hpp"
#include "runtime/channel.hpp"
#include "sources/docker/docker_container_info.hpp"

#include <asio/awaitable.hpp>

#include <string>
#include <vector>

namespace trawlex::commands::sources {

using DockerContainerInfo = ::trawlex::sources::docker::DockerContainerInfo;

// The running containers of the engine at DOCKER_HOST (or the default socket), in its order;
// "Failed to connect to Docker: {}" or "Failed to list containers: {}". Only ctx.pool is used:
// the engine is asked on the blocking pool.
asio::awaitable<base::Result<std::vector<DockerContainerInfo>>> list_docker_containers(const CommandContext& ctx);
// The new id of a source named `container_name`; never fails, the engine is not asked here.
asio::awaitable<std::string> start_docker_source(std::string container_id, std::string container_name,
                                                 ::trawlex::runtime::ChannelPtr on_message, const CommandContext& ctx);

}  // namespace trawlex::commands::sources
