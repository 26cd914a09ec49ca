#pragma once
// A scripted stand-in for the Docker engine on a Unix-domain socket: one HTTP/1.1 answer per
// connection, chosen by the request path, written step by step so that tests decide where
// chunks and frames break and when the engine goes quiet. Like an engine it says its API version
// on /_ping and /version, and refuses a versioned path above it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace trawlex::testing {

class FakeDockerEngine {
public:
    struct Step {
        enum class Kind { Head, Chunk, Raw, Gate, Hold, End };
        Kind kind;
        std::string bytes;  // Head: the whole head; Chunk/Raw: the bytes
        std::chrono::milliseconds hold{0};
    };
    using Script = std::vector<Step>;

    // A head; `chunked` adds the transfer encoding, `content_type` is left out when empty.
    static Step head(int status, std::string content_type, bool chunked = true, std::string extra = {}) {
        std::string h = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
        if (!content_type.empty()) h += "Content-Type: " + content_type + "\r\n";
        if (chunked) h += "Transfer-Encoding: chunked\r\n";
        h += extra + "Connection: close\r\n\r\n";
        return {Step::Kind::Head, std::move(h)};
    }
    static Step chunk(std::string bytes) { return {Step::Kind::Chunk, std::move(bytes)}; }
    static Step raw(std::string bytes) { return {Step::Kind::Raw, std::move(bytes)}; }
    static Step gate() { return {Step::Kind::Gate, {}}; }  // waits for open_gate()
    static Step hold(std::chrono::milliseconds d) { return {Step::Kind::Hold, {}, d}; }
    static Step end() { return {Step::Kind::End, {}}; }   // the last chunk; the connection closes after the script

    static Script json(int status, const std::string& body) {
        return {head(status, "application/json", false, "Content-Length: " + std::to_string(body.size()) + "\r\n"),
                raw(body)};
    }
    // One multiplexed frame of stream type `stream` (1 stdout, 2 stderr).
    static std::string frame(std::uint8_t stream, const std::string& payload) {
        std::string f(8, '\0');
        f[0] = static_cast<char>(stream);
        const auto n = static_cast<std::uint32_t>(payload.size());
        for (int i = 0; i < 4; ++i) f[4 + i] = static_cast<char>((n >> (8 * (3 - i))) & 0xFF);
        return f + payload;
    }

    // A log line as the engine writes it with time stamps on: pieces of 16 KiB of its text, each
    // with a stamp of its own (`first` on the first, `later` on the others); the last piece, empty
    // when the text fills the pieces, ends the line.
    static std::vector<std::string> stamped_pieces(const std::string& text, const std::string& first,
                                                   const std::string& later) {
        constexpr std::size_t kPiece = 16 * 1024;
        std::vector<std::string> pieces;
        for (std::size_t at = 0;; at += kPiece) {
            const bool last = text.size() - at < kPiece;
            pieces.push_back((at == 0 ? first : later) + " " + text.substr(at, kPiece) + (last ? "\n" : ""));
            if (last) return pieces;
        }
    }

    explicit FakeDockerEngine(const std::filesystem::path& socket_path) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socket_path.c_str(), sizeof(addr.sun_path) - 1);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(listener_, 16) != 0)
            ADD_FAILURE() << "fake engine cannot listen on " << socket_path << ": " << std::strerror(errno);
        if (::pipe2(wake_, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe2 failed";
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    ~FakeDockerEngine() {
        {
            std::lock_guard lock(mutex_);
            shutdown_ = true;
        }
        cv_.notify_all();
        (void)!::write(wake_[1], "x", 1);
        acceptor_.join();
        for (auto& t : connections_) t.join();
        ::close(listener_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

    // The API version the engine speaks (1.47 unless told); `in_ping` false leaves the
    // API-Version header out of its /_ping answer.
    void set_api_version(std::string version, bool in_ping = true) {
        std::lock_guard lock(mutex_);
        api_version_ = std::move(version);
        version_in_ping_ = in_ping;
    }

    // The script for a request path (without its query); others get a 404.
    void route(const std::string& path, Script script) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(script);
    }

    void open_gate() {
        {
            std::lock_guard lock(mutex_);
            gate_open_ = true;
        }
        cv_.notify_all();
    }

    void close_gate() {
        std::lock_guard lock(mutex_);
        gate_open_ = false;
    }

    // The request targets received so far, path and query.
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    static std::string reason(int status) {
        switch (status) {
            case 200: return "OK";
            case 404: return "Not Found";
            case 500: return "Internal Server Error";
            case 400: return "Bad Request";
            default: return "Status";
        }
    }

    // {major, minor} of "1.41"; {0, 0} for anything else.
    static std::pair<int, int> version_of(const std::string& text) {
        int major = 0;
        int minor = 0;
        if (std::sscanf(text.c_str(), "%d.%d", &major, &minor) != 2) return {0, 0};
        return {major, minor};
    }

    // The engine's own answers: its version, and the refusal of a path above it.
    std::optional<Script> engine_answer(const std::string& path) const {
        if (path.starts_with("/v")) {
            const std::string version = path.substr(2, path.find('/', 1) - 2);
            if (version_of(version) > version_of(api_version_))
                return json(400, R"({"message":"client version )" + version +
                                     " is too new. Maximum supported API version is " + api_version_ + "\"}");
        }
        if (routes_.count(path) != 0) return std::nullopt;
        if (path == "/_ping") {
            const std::string header = version_in_ping_ ? "API-Version: " + api_version_ + "\r\n" : "";
            return Script{head(200, "text/plain", false, header + "Content-Length: 2\r\n"), raw("OK")};
        }
        if (path == "/version") return json(200, R"({"Version":"fake","ApiVersion":")" + api_version_ + "\"}");
        return std::nullopt;
    }

    void accept_loop() {
        for (;;) {
            pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard lock(mutex_);
            // A stopping engine answers nothing more. Its scripts are released before this loop
            // is woken, so a client can already be asking again.
            if (shutdown_) {
                ::close(fd);
                continue;
            }
            connections_.emplace_back([this, fd] { serve(fd); });
        }
    }

    void send_all(int fd, const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

    void serve(int fd) {
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        const auto first_space = request.find(' ');
        const auto second_space = request.find(' ', first_space + 1);
        const std::string target = first_space == std::string::npos || second_space == std::string::npos
                                       ? std::string()
                                       : request.substr(first_space + 1, second_space - first_space - 1);
        Script script;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(target);
            const std::string path = target.substr(0, target.find('?'));
            const auto it = routes_.find(path);
            if (auto own = engine_answer(path)) {
                script = std::move(*own);
            } else {
                script = it != routes_.end() ? it->second : json(404, R"({"message":"page not found"})");
            }
        }
        for (const Step& step : script) {
            switch (step.kind) {
                case Step::Kind::Head:
                case Step::Kind::Raw: send_all(fd, step.bytes); break;
                case Step::Kind::Chunk: {
                    char size[32];
                    std::snprintf(size, sizeof(size), "%zx\r\n", step.bytes.size());
                    send_all(fd, size + step.bytes + "\r\n");
                    break;
                }
                case Step::Kind::End: send_all(fd, "0\r\n\r\n"); break;
                case Step::Kind::Gate: {
                    std::unique_lock lock(mutex_);
                    cv_.wait(lock, [&] { return gate_open_ || shutdown_; });
                    break;
                }
                case Step::Kind::Hold: {
                    std::unique_lock lock(mutex_);
                    cv_.wait_for(lock, step.hold, [&] { return shutdown_; });
                    break;
                }
            }
        }
        ::close(fd);
    }

    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool shutdown_ = false;
    bool gate_open_ = false;
    std::map<std::string, Script> routes_;
    std::string api_version_ = "1.47";
    bool version_in_ping_ = true;
    std::vector<std::string> requests_;
    std::vector<std::thread> connections_;
};

}  // namespace trawlex::testing
