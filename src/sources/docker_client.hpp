#pragma once
// The client of the local Docker engine: lists running containers and follows a container's log.
// Every call makes its own connection, so one client serves several threads; the calls block and
// belong on the blocking pool or a thread of their own.

#include "base/result.hpp"
#include "sources/docker_container_info.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

namespace trawlex::sources::docker {

inline constexpr std::string_view kDefaultDockerSocket = "/var/run/docker.sock";

// The engine's socket for a value of DOCKER_HOST (null when unset): the rest of a "unix://" value,
// else the default socket.
std::filesystem::path docker_socket_path(const char* docker_host);

struct DockerClientOptions {
    std::filesystem::path socket_path{kDefaultDockerSocket};
    // Bounds connecting and the response head of each request, never a followed body.
    std::chrono::milliseconds timeout{std::chrono::seconds(120)};

    // The socket taken from DOCKER_HOST, the default time-out.
    static DockerClientOptions local_defaults();
};

enum class FollowEnd {
    StreamEnded,  // the engine ended the stream (the container stopped)
    Stopped,      // should_stop() asked for it
};

class DockerClient {
public:
    // "Failed to connect to Docker: {}" when the socket file does not exist.
    static base::Result<DockerClient> create(DockerClientOptions options);

    // The running containers, in the engine's order; "Failed to list containers: {}" when the
    // engine does not answer, answers an error status or a body that does not decode.
    base::Result<std::vector<DockerContainerInfo>> list_containers() const;

    // Follows the container's whole log, with the engine's time stamps, until the stream ends or
    // `should_stop` (polled every few tens of milliseconds) returns true. Each complete line of
    // stdout and stderr goes to `on_line` as raw bytes, without its line end, empty lines left
    // out; a line unfinished when the follow ends is handed over too. Errors (no engine, an
    // error status such as 404 for a missing container, a broken connection) carry the reason
    // alone; lines received before them have been handed over.
    base::Result<FollowEnd> follow_logs(std::string_view container_id,
                                        const std::function<void(std::string_view line)>& on_line,
                                        const std::function<bool()>& should_stop) const;

    const DockerClientOptions& options() const { return options_; }

private:
    explicit DockerClient(DockerClientOptions options) : options_(std::move(options)) {}

    // Whether the container runs with a terminal; false when that cannot be learnt.
    bool has_tty(const std::string& escaped_id, const std::function<bool()>& should_stop) const;

    DockerClientOptions options_;
};

}  // namespace trawlex::sources::docker
