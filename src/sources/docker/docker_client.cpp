/*
 * Talks to the Docker engine over its Unix socket with blocking GET requests. Requests about
 * containers first settle an API version, which is kept after the first success and put in front
 * of the path. Short requests gather their whole answer through get_whole(); follow_logs() instead
 * feeds a log's bytes to a decoder as they arrive, once the response head has shown how they are
 * framed. Both poll in a loop and ask should_stop between polls, which is how a caller on another
 * thread ends them.
 */
#include "sources/docker/docker_client.hpp"

#include "base/json_reader.hpp"
#include "base/os_error.hpp"
#include "sources/docker/docker_container_end.hpp"
#include "sources/docker/docker_http.hpp"
#include "sources/docker/docker_log_stream.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

namespace trawlex::sources::docker {

namespace {

// The longest a short request, or a follow without a stop descriptor, waits before it asks
// should_stop again.
constexpr std::chrono::milliseconds kStopPoll{50};
// With a descriptor that wakes the wait on a stop, the follow's wait is bounded only in case a
// stop comes without it.
constexpr std::chrono::milliseconds kStopWakeSafety{30'000};
// An error answer is a short JSON object; more than this is not worth keeping.
constexpr std::size_t kMaxErrorBody = 64 * 1024;

// The container id as one path segment: everything but unreserved characters percent-encoded, so
// that an id cannot reach another endpoint.
std::string escape_segment(std::string_view text) {
    std::string out;
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(ch);
        } else {
            out.push_back('%');
            // The byte's high half, then its low half: '/' is 0x2F and becomes "%2F". The cast to
            // unsigned above keeps bytes from 0x80 up from giving a negative index.
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

bool is_success(long status) { return status >= 200 && status < 300; }

// "Docker engine answered status 404: No such container: x", the message taken from the
// engine's {"message": ...} answer, else its body as it stands.
std::string status_error(long status, std::string_view body) {
    std::string message;
    if (auto json = base::parse_json(body); json && json->is_object()) {
        if (const base::Json* m = json->find("message"); m && m->is_string()) message = m->as_string();
    }
    // Reached for a body that is not JSON, has no string "message" or has an empty one. A body of
    // nothing but white space leaves the status alone in the text.
    if (message.empty()) {
        const auto first = body.find_first_not_of(" \t\r\n");
        const auto last = body.find_last_not_of(" \t\r\n");
        if (first != std::string_view::npos) message = std::string(body.substr(first, last - first + 1));
    }
    std::string text = "Docker engine answered status " + std::to_string(status);
    if (!message.empty()) text += ": " + message;
    return text;
}

// A whole answer, for the short requests.
struct Answer {
    long status = 0;
    std::string body;
    std::optional<std::string> api_version;  // the API-Version header
};

// Polls until the answer is complete, with poll() adding to the body each round. An HTTP error
// status is still a success here: callers check `status` themselves. A stop comes back as the
// error "stopped", and an empty should_stop means the request cannot be stopped.
base::Result<Answer> get_whole(const DockerClientOptions& options, const std::string& target,
                               const std::function<bool()>& should_stop) {
    auto get = HttpGet::start(options.socket_path, target, options.timeout);
    if (!get) return get.take_error();
    Answer answer;
    for (;;) {
        if (should_stop && should_stop()) return base::make_error("stopped");
        const HttpGet::State state = (*get)->poll(answer.body, kStopPoll);
        if (state == HttpGet::State::Failed) return base::make_error((*get)->failure());
        if (state == HttpGet::State::Complete) break;
    }
    answer.status = (*get)->status();
    answer.api_version = (*get)->header("API-Version");
    return answer;
}

}  // namespace

std::filesystem::path docker_socket_path(const char* docker_host) {
    constexpr std::string_view kUnix = "unix://";
    if (docker_host != nullptr && std::string_view(docker_host).starts_with(kUnix))
        return std::string_view(docker_host).substr(kUnix.size());
    return kDefaultDockerSocket;
}

DockerClientOptions DockerClientOptions::local_defaults() {
    DockerClientOptions options;
    options.socket_path = docker_socket_path(std::getenv("DOCKER_HOST"));
    return options;
}

// Checks that the socket's path exists, without connecting. An engine that does not answer shows
// up at the first request.
base::Result<DockerClient> DockerClient::create(DockerClientOptions options) {
    struct stat st {};
    if (::stat(options.socket_path.c_str(), &st) != 0) {
        return base::make_error("Failed to connect to Docker: " + options.socket_path.string() + ": " +
                                base::os_error_text(errno));
    }
    return DockerClient(std::move(options));
}

base::Result<ApiVersion> DockerClient::api_version(const std::function<bool()>& should_stop) const {
    // Held across the requests below, so callers that come at the same time wait for one
    // negotiation and then share its result.
    std::lock_guard lock(negotiated_->mutex);
    if (negotiated_->version) return *negotiated_->version;
    auto ping = get_whole(options_, "/_ping", should_stop);
    if (!ping) return ping.take_error();
    std::optional<std::string> reported = std::move(ping->api_version);
    if (!reported) {
        // Something between us and the engine may drop the header; /version says it too.
        auto version = get_whole(options_, "/version", should_stop);
        if (!version) return version.take_error();
        if (!is_success(version->status)) return base::make_error(status_error(version->status, version->body));
        if (auto json = base::parse_json(version->body); json && json->is_object()) {
            if (const base::Json* v = json->find("ApiVersion"); v && v->is_string()) reported = v->as_string();
        }
        if (!reported) return base::make_error("Docker engine does not say its API version");
    }
    auto chosen = choose_api_version(*reported);
    if (!chosen) return chosen.take_error();
    // Stored on success alone: after a failure or a stop, the next call asks the engine again.
    negotiated_->version = *chosen;
    return *chosen;
}

base::Result<std::vector<DockerContainerInfo>> DockerClient::list_containers() const {
    const auto version = api_version(nullptr);
    if (!version) return base::make_error("Failed to list containers: " + version.error().message);
    auto answer = get_whole(options_, "/v" + version->text() + "/containers/json", nullptr);
    if (!answer) return base::make_error("Failed to list containers: " + answer.error().message);
    if (!is_success(answer->status))
        return base::make_error("Failed to list containers: " + status_error(answer->status, answer->body));
    auto list = parse_container_list(answer->body);
    if (!list) return base::make_error("Failed to list containers: " + list.error().message);
    return list;
}

// Whether the container was set up with a terminal, from Config.Tty in its inspect answer. A
// request that fails or an answer without that field counts as no terminal, and the caller then
// expects multiplexed framing.
bool DockerClient::has_tty(const std::string& api, const std::string& escaped_id,
                           const std::function<bool()>& should_stop) const {
    auto answer = get_whole(options_, api + "/containers/" + escaped_id + "/json", should_stop);
    if (!answer || !is_success(answer->status)) return false;
    auto json = base::parse_json(answer->body);
    if (!json || !json->is_object()) return false;
    const base::Json* config = json->find("Config");
    if (config == nullptr || !config->is_object()) return false;
    const base::Json* tty = config->find("Tty");
    return tty != nullptr && tty->is_bool() && tty->as_bool();
}

// Gives a text in every case and never an error, since the caller shows it beside the source's
// last status. An unanswered request, a 404 and any other failed status each have their own
// wording; a good answer is read for how the container ended.
std::string DockerClient::why_log_ended(std::string_view container_id,
                                        const std::function<bool()>& should_stop) const {
    const auto version = api_version(should_stop);
    if (!version) return std::string(kEngineStopped);
    auto answer = get_whole(options_, "/v" + version->text() + "/containers/" + escape_segment(container_id) + "/json",
                            should_stop);
    // No answer at all: the socket is gone or nobody listens on it any more.
    if (!answer) return std::string(kEngineStopped);
    if (answer->status == 404) return std::string(kContainerRemoved);
    if (!is_success(answer->status)) return status_error(answer->status, answer->body);
    auto text = container_end_text(answer->body);
    return text ? std::move(text).value() : text.error().message;
}

// Blocks for as long as the log is followed. Lines go to on_line on the calling thread, and
// on_open is called at most once, before the first of them. A stop and a natural end are both
// results; an error means that the log could not be opened or that it broke.
base::Result<FollowEnd> DockerClient::follow_logs(std::string_view container_id, const LineSink& on_line,
                                                  const std::function<bool()>& should_stop,
                                                  const std::function<void()>& on_open, int stop_fd) const {
    auto version = api_version(should_stop);
    if (!version) {
        // Negotiation reports a stop as an error, so it is turned back into a normal end here;
        // otherwise the source would log a failure for its own stop.
        if (should_stop()) return FollowEnd::Stopped;
        return version.take_error();
    }
    const std::string api = "/v" + version->text();
    const std::string id = escape_segment(container_id);
    auto get = HttpGet::start(options_.socket_path,
                              api + "/containers/" + id +
                                  "/logs?follow=1&stdout=1&stderr=1&since=0&until=0&timestamps=1&tail=all",
                              options_.timeout);
    if (!get) return get.take_error();
    HttpGet& http = **get;

    std::optional<LogStreamDecoder> decoder;
    bool head_seen = false;
    bool error_status = false;
    std::string error_body;
    std::string bytes;
    // Lets the decoder hand over what it has left before a return. Does nothing while the framing
    // is unknown, as no bytes have been decoded by then.
    auto finish = [&] {
        if (decoder) decoder->finish(on_line);
    };

    for (;;) {
        if (should_stop()) {
            finish();
            return FollowEnd::Stopped;
        }
        // poll() appends, so without this the last round's bytes would be decoded twice.
        bytes.clear();
        const HttpGet::State state = http.poll(bytes, stop_fd >= 0 ? kStopWakeSafety : kStopPoll, stop_fd);

        // Must come before the bytes are used: one poll can bring both the end of the head and the
        // first of the body, and those bytes need a decoder.
        if (!head_seen && http.head_complete()) {
            head_seen = true;
            if (!is_success(http.status())) {
                error_status = true;
            } else {
                auto framing = framing_from_content_type(http.content_type());
                // Before API 1.42 every logs answer says "raw-stream", framed or not.
                if (framing == LogFraming::Raw && *version < kFramingContentTypeApi) framing.reset();
                // Engines that name no type: the container's terminal decides, as it does the framing.
                if (!framing) framing = has_tty(api, id, should_stop) ? LogFraming::Raw : LogFraming::Multiplexed;
                decoder.emplace(*framing);
                if (on_open) on_open();
            }
        }

        if (error_status) {
            // Takes what still fits: with 60 KiB kept and 10 KiB arriving, 4 KiB are added. Once
            // full it adds nothing, but the loop reads on until the answer ends.
            error_body.append(bytes.substr(0, kMaxErrorBody - std::min(kMaxErrorBody, error_body.size())));
            // A connection that breaks in the middle of an error answer still reports the status
            // and the body so far, which says more than the broken connection would.
            if (state != HttpGet::State::Open) return base::make_error(status_error(http.status(), error_body));
            continue;
        }
        if (decoder) {
            // Comes before the state is looked at, because the poll that reports the end may also
            // have brought the last bytes.
            if (auto fed = decoder->feed(bytes, on_line); !fed) return fed.take_error();
        }
        if (state == HttpGet::State::Complete) {
            finish();
            return FollowEnd::StreamEnded;
        }
        if (state == HttpGet::State::Failed) {
            // The lines received before the break are still handed over, ahead of the error.
            finish();
            return base::make_error(http.failure());
        }
    }
}

}  // namespace trawlex::sources::docker
