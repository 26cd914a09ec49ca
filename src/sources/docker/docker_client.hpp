#pragma once
// The client of the local Docker engine: lists running containers and follows a container's log.
// Every call makes its own connection, so one client (and its copies) serves several threads; the
// calls block and belong on the blocking pool or a thread of their own. The API version is agreed
// with the engine on the first call and kept.

#include "base/result.hpp"
#include "sources/docker/docker_api_version.hpp"
#include "sources/docker/docker_container_info.hpp"
#include "sources/docker/docker_log_stream.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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
    // engine does not answer, speaks too old an API, answers an error status or a body that does
    // not decode.
    base::Result<std::vector<DockerContainerInfo>> list_containers() const;

    // Follows the container's whole log until the stream ends or `should_stop` returns true. While
    // nothing arrives, should_stop is asked as soon as `stop_fd` turns readable (it must once
    // should_stop holds) and every few seconds besides; with no stop_fd (-1), every few tens of
    // milliseconds. `on_open` is called once the engine has accepted the request (a success
    // head), before any line. Each complete line of stdout and stderr goes to `on_line` with the
    // engine's time stamp taken off (LogStreamDecoder), empty lines left out; a line unfinished
    // when the follow ends is handed over too. Errors (no engine, too old an API, an error status
    // such as 404 for a missing container, a broken connection) carry the reason alone; lines
    // received before them have been handed over.
    base::Result<FollowEnd> follow_logs(std::string_view container_id, const LineSink& on_line,
                                        const std::function<bool()>& should_stop,
                                        const std::function<void()>& on_open = {}, int stop_fd = -1) const;

    // Why the container's followed log ended, asked of the engine (an inspect of the container):
    // "exited with code N", "container removed" (the engine no longer knows it), "Docker engine
    // stopped" (it does not answer), else the engine's own error (docker_container_end.hpp).
    std::string why_log_ended(std::string_view container_id, const std::function<bool()>& should_stop) const;

    const DockerClientOptions& options() const { return options_; }

private:
    struct Negotiated {
        std::mutex mutex;
        std::optional<ApiVersion> version;
    };

    explicit DockerClient(DockerClientOptions options)
        : options_(std::move(options)), negotiated_(std::make_shared<Negotiated>()) {}

    // The version to speak: the lower of the engine's and kNewestApi, asked of the engine (its
    // /_ping answer's API-Version header, else /version) on first use; an error when the engine
    // does not answer or is older than kOldestApi. Only an agreed version is kept.
    base::Result<ApiVersion> api_version(const std::function<bool()>& should_stop) const;

    // Whether the container runs with a terminal; false when that cannot be learnt.
    bool has_tty(const std::string& api, const std::string& escaped_id,
                 const std::function<bool()>& should_stop) const;

    DockerClientOptions options_;
    std::shared_ptr<Negotiated> negotiated_;
};

}  // namespace trawlex::sources::docker
