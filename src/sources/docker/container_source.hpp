#pragma once
// A Docker source: follows one container's whole log (stdout and stderr, with the engine's time
// stamps) until the container stops or the source does. It says "active" once the engine has
// accepted the log request, then "stopped", "done" with why the log ended (the container exited
// with its code, was removed, or the engine stopped), or "error" with the reason when the log
// could not be opened (no such container, a logging driver that cannot be read, an engine that
// does not answer or is too old) or the engine's socket is missing.

#include "base/result.hpp"
#include "runtime/blocking_pool.hpp"
#include "sources/docker/docker_client.hpp"
#include "sources/paths.hpp"
#include "sources/source_handle.hpp"
#include "sources/streamed/streamed_session.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <string>

namespace trawlex::sources::docker {

asio::awaitable<base::Result<void>> run_docker_source(Paths paths, std::string container_id, StreamedTask task,
                                                      StopReceiver stop, DockerClientOptions options,
                                                      ::trawlex::runtime::BlockingPool& pool);

DockerHandle spawn_docker_source(const asio::any_io_executor& executor, ::trawlex::runtime::BlockingPool& pool,
                                 Paths paths, std::string container_id, StreamedTask task,
                                 DockerClientOptions options = DockerClientOptions::local_defaults());

}  // namespace trawlex::sources::docker
