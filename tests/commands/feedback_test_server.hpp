/*
 * A background thread runs the whole exchange: run() polls the listening socket, and serve() reads
 * a request, parses its head and body, records it, takes its answer and writes it back. The test's
 * thread talks to it through the script and the recorded requests, both under one mutex, and
 * through two atomic flags. Answers must be queued before the client sends, since a request that
 * finds its queue empty gets a 404. Waits for input last at most 20 ms at a time, so the
 * destructor can stop the thread.
 */
#pragma once
// A one-connection-at-a-time HTTP/1.1 server on 127.0.0.1 for the feedback tests: it records
// every request and answers each "METHOD /path" from its own queue of scripted answers.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace trawlex::testing {

struct RecordedRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
    std::string body;

    // Every value of the header `name` (compared without case).
    std::vector<std::string> values(std::string_view name) const {
        std::vector<std::string> out;
        for (const auto& [k, v] : headers) {
            // The sizes are compared first because std::equal reads as many characters from `name`
            // as `k` has, which would run past the end of a shorter `name`.
            if (k.size() == name.size() &&
                std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
                out.push_back(v);
        }
        return out;
    }
};

struct ScriptedAnswer {
    ScriptedAnswer() = default;
    ScriptedAnswer(int status, std::string reason, std::string body,
                   std::optional<std::size_t> content_length = std::nullopt)
        : status(status), reason(std::move(reason)), body(std::move(body)), content_length(content_length) {}

    int status = 200;
    std::string reason = "OK";
    std::string body;
    // Announced instead of the body's size, to cut a body short; the connection closes after it.
    std::optional<std::size_t> content_length;
};

class TestHttpServer {
public:
    TestHttpServer() {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port, so servers running side by side don't collide;
        // getsockname() below reads back the choice.
        addr.sin_port = 0;
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listen_fd_, 16);
        socklen_t len = sizeof addr;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last, once the socket listens and port_ is set. port_ isn't written again, so
        // port() needs no lock.
        thread_ = std::thread([this] { run(); });
    }
    ~TestHttpServer() {
        // The thread has to end before any descriptor is closed, since it still polls listen_fd_
        // and may add to held_.
        stop_ = true;
        thread_.join();
        for (int fd : held_) ::close(fd);
        ::close(listen_fd_);
    }
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    int port() const { return port_; }
    std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }

    // Queues one answer for "METHOD /path".
    void answer(const std::string& method, const std::string& path, ScriptedAnswer a) {
        std::lock_guard lock(mutex_);
        // The key is compared with the target exactly as sent, query included: an answer for "GET
        // /a" isn't used for "GET /a?x=1".
        script_[method + " " + path].push_back(std::move(a));
    }
    // From now on, connections are accepted and read but never answered.
    void hold_connections() { hold_ = true; }

    // Returns a copy, so a test can look through it while the server thread goes on recording.
    std::vector<RecordedRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void run() {
        while (!stop_) {
            pollfd p{listen_fd_, POLLIN, 0};
            // The timeout brings the loop back to check stop_ even when no client connects.
            if (::poll(&p, 1, 20) <= 0) continue;
            int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // Runs to the end before the next accept; clients that connect meanwhile wait in the
            // listen backlog.
            serve(fd);
        }
    }

    // Reads until the connection has `n` bytes buffered, or fails (peer gone or stopping).
    bool fill(int fd, std::string& buffer, std::size_t n) {
        char chunk[8192];
        // One read can bring more than was asked for, so the buffer may end up longer than `n`;
        // callers cut it by offset.
        while (buffer.size() < n) {
            pollfd p{fd, POLLIN, 0};
            if (stop_) return false;
            if (::poll(&p, 1, 20) <= 0) continue;
            ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got <= 0) return false;
            buffer.append(chunk, static_cast<std::size_t>(got));
        }
        return true;
    }

    void serve(int fd) {
        std::string buffer;
        std::size_t head_end;
        while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
            // Asking for one byte more than is buffered forces at least one read per turn. Part of
            // the body may arrive along with the head.
            if (!fill(fd, buffer, buffer.size() + 1)) {
                ::close(fd);
                return;
            }
        }
        RecordedRequest req;
        std::string head = buffer.substr(0, head_end);
        std::size_t line_end = head.find("\r\n");
        std::string request_line = head.substr(0, line_end);
        req.method = request_line.substr(0, request_line.find(' '));
        // For "POST /feedback HTTP/1.1" the method has 4 characters and the last space is at 14,
        // so the target starts at 5 and is 14 - 4 - 1 = 9 long.
        req.target = request_line.substr(req.method.size() + 1, request_line.rfind(' ') - req.method.size() - 1);
        std::size_t content_length = 0;
        // `pos` stands on the line break before each header, hence the step of 2. The last header
        // has no break after it in `head`, so `next` becomes npos and ends the loop.
        for (std::size_t pos = line_end; pos != std::string::npos && pos < head.size();) {
            pos += 2;
            std::size_t next = head.find("\r\n", pos);
            std::string line = head.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
            auto colon = line.find(':');
            std::string name = line.substr(0, colon);
            std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
            value.erase(0, std::min(value.find_first_not_of(' '), value.size()));
            req.headers.emplace_back(name, value);
            std::string lower = name;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // Without this header the length stays 0 and the body is recorded as empty.
            if (lower == "content-length" && content_length == 0) content_length = std::stoul(value);
            pos = next;
        }
        const std::size_t body_start = head_end + 4;
        if (!fill(fd, buffer, body_start + content_length)) {
            ::close(fd);
            return;
        }
        req.body = buffer.substr(body_start, content_length);

        std::optional<ScriptedAnswer> reply;
        {
            // Recording comes before the reply, so a client that has its answer can count on
            // requests() holding the request. A held request is recorded too, and still uses up a
            // queued answer.
            std::lock_guard lock(mutex_);
            requests_.push_back(req);
            auto& queue = script_[req.method + " " + req.target];
            if (!queue.empty()) {
                reply = std::move(queue.front());
                queue.pop_front();
            }
        }
        if (hold_) {
            // Left open, so the client sees neither an answer nor a hang-up until the server is
            // destroyed.
            held_.push_back(fd);
            return;
        }
        if (!reply) reply = ScriptedAnswer{404, "Not Found", "no answer scripted"};
        // With body "abc" and content_length 10, the head announces 10 bytes, 3 follow and the
        // connection closes, which the client sees as a truncated answer.
        std::string out = "HTTP/1.1 " + std::to_string(reply->status) + " " + reply->reason + "\r\n" +
                          "Content-Length: " + std::to_string(reply->content_length.value_or(reply->body.size())) + "\r\nConnection: close\r\n\r\n" +
                          reply->body;
        // send() may accept only part of the data, so the rest is offered again from `sent`.
        for (std::size_t sent = 0; sent < out.size();) {
            // The client may hang up mid-answer; that must not raise SIGPIPE here.
            ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }

    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> hold_{false};
    std::vector<int> held_;  // only touched by the server thread until it ends
    // Guards script_ and requests_; mutable so that the const requests() can lock it.
    mutable std::mutex mutex_;
    std::map<std::string, std::deque<ScriptedAnswer>> script_;
    std::vector<RecordedRequest> requests_;
    std::thread thread_;
};

}  // namespace trawlex::testing
