#pragma once
// One HTTP GET to the Docker engine over its Unix-domain socket, read step by step so that the
// caller can look at the head before the body, take the body as it arrives and stop at any time.

#include "base/result.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trawlex::sources::docker {

class HttpGet {
public:
    enum class State { Open, Complete, Failed };

    // Starts the request for `target` ("/v1.41/...", "/_ping"). `head_timeout` bounds connecting and the
    // response head; the body may take as long as it takes.
    static base::Result<std::unique_ptr<HttpGet>> start(const std::filesystem::path& socket, std::string_view target,
                                                        std::chrono::milliseconds head_timeout);
    ~HttpGet();
    HttpGet(const HttpGet&) = delete;
    HttpGet& operator=(const HttpGet&) = delete;

    // Moves the transfer on, waiting at most `wait` for something to happen, and appends the body
    // bytes received so far to `body` (also when it then reports Failed). A readable `wake_fd`
    // (when not -1) ends the wait too.
    State poll(std::string& body, std::chrono::milliseconds wait, int wake_fd = -1);

    bool head_complete() const { return head_complete_; }
    long status() const;                 // once the head is complete
    std::string content_type() const;    // empty when the response has none
    // A header of the response (its name in any case), once the head is complete.
    std::optional<std::string> header(std::string_view name) const;
    const std::string& failure() const { return failure_; }  // when Failed

private:
    HttpGet() = default;
    void check_done();
    void fail(std::string text);

    struct Handles;
    std::unique_ptr<Handles> handles_;
    std::string received_;
    std::vector<std::pair<std::string, std::string>> headers_;  // of the last head received
    std::string failure_;
    bool head_complete_ = false;
    bool done_ = false;
    bool failed_ = false;
    std::chrono::steady_clock::time_point head_deadline_;
    std::chrono::milliseconds head_timeout_{0};
    char error_buffer_[256] = {};

    friend struct HttpCallbacks;
};

}  // namespace trawlex::sources::docker
