/*
 * Serves one connection from its first byte to its last: the request line is gathered under a
 * deadline, checked, parsed and passed to the handler, whose lines collect in a buffering writer.
 * A success from that writer may only mean that a line is pending, so the last flush has to run
 * whatever the outcome. The socket sits behind a shared_ptr so that a late timer handler can tell
 * whether it still exists. Requests that are too long or do not parse get an error line; a
 * time-out or invalid UTF-8 ends the connection without one.
 */
#include "ipc/server_connection.hpp"

#include "base/utf8.hpp"

#include <asio/buffer.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <array>
#include <memory>
#include <string>

namespace trawlex::ipc {

namespace {

using Socket = asio::local::stream_protocol::socket;

// Lines are gathered into writes of up to 64 KiB: a large answer would otherwise cost one
// system call and one wake-up of the client per line.
class SocketWriter final : public ResponseWriter {
public:
    explicit SocketWriter(Socket& socket) : socket_(socket) {}

    asio::awaitable<base::Result<void>> write_line(std::string line) override {
        if (pending_.empty()) pending_ = std::move(line);
        else pending_ += line;
        // The limit is checked after appending, so lines stay whole and a write may exceed it:
        // 65000 pending bytes and a line of 1000 go out as 66000.
        if (pending_.size() < kLimit) co_return base::Result<void>{};
        co_return co_await flush();
    }

    // Asio sends with MSG_NOSIGNAL, so a client that went away is a write error, not SIGPIPE.
    asio::awaitable<base::Result<void>> flush() {
        if (pending_.empty()) co_return base::Result<void>{};
        // The bytes move into this coroutine's frame and stay put while the write is under way. A
        // moved-from string has unspecified content, hence the clear. After a failed write these
        // lines are gone.
        std::string data = std::move(pending_);
        pending_.clear();
        std::error_code ec;
        co_await asio::async_write(socket_, asio::buffer(data), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return base::make_error(ec.message());
        co_return base::Result<void>{};
    }

private:
    static constexpr std::size_t kLimit = 64 * 1024;
    // Not owned: the socket must outlive the writer.
    Socket& socket_;
    std::string pending_;
};

struct RequestLine {
    // Without its line feed; empty when too_long is set.
    std::string text;
    bool too_long = false;
};

// Shared with the time-out's handler, which may run after the connection has moved on.
struct ReadDeadline {
    // Weak, so that a handler still waiting to run does not keep the connection open.
    std::weak_ptr<Socket> socket;
    bool reading = true;
    // Tells the time-out's cancel from other read errors.
    bool expired = false;
};

// Bytes up to the first line feed, or to the end of the stream when none comes.
asio::awaitable<base::Result<RequestLine>> read_request_line(const std::shared_ptr<Socket>& socket,
                                                             std::chrono::milliseconds timeout) {
    auto deadline = std::make_shared<ReadDeadline>();
    deadline->socket = socket;
    // The timer uses the coroutine's own executor: on a strand, its handler and the reading code
    // never run at once, so the flags need no lock.
    asio::steady_timer timer(co_await asio::this_coro::executor, timeout);
    timer.async_wait([deadline](const std::error_code& ec) {
        // A cancelled wait arrives with an error, but a handler already queued when the timer is
        // cancelled arrives without one. The reading flag stops that one from cancelling the
        // answer's writes.
        if (ec || !deadline->reading) return;
        deadline->expired = true;
        if (auto held = deadline->socket.lock()) {
            std::error_code ignored;
            held->cancel(ignored);
        }
    });

    RequestLine line;
    std::array<char, 8192> chunk{};
    for (;;) {
        std::error_code ec;
        const std::size_t n =
            co_await socket->async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
        // Checked before ec, because the cancel shows up there as an ordinary aborted read. Bytes
        // that arrive just as the time runs out count as late too.
        if (deadline->expired) co_return base::make_error("request line not received in time");
        if (ec == asio::error::eof) break;
        if (ec) {
            deadline->reading = false;
            timer.cancel();
            co_return base::make_error(ec.message());
        }
        // Only the new bytes are searched; the earlier ones are known to hold no line feed.
        const std::size_t before = line.text.size();
        line.text.append(chunk.data(), n);
        if (auto feed = line.text.find('\n', before); feed != std::string::npos) {
            // Drops the line feed and whatever followed it, since a connection carries one
            // request.
            line.text.resize(feed);
            break;
        }
        if (line.text.size() > kMaxRequestLine) break;
    }
    deadline->reading = false;
    timer.cancel();
    // Also catches a line whose feed came in the very chunk that crossed the limit; a line of
    // exactly 1 MiB passes.
    if (line.text.size() > kMaxRequestLine) {
        line.text.clear();
        line.too_long = true;
    }
    co_return line;
}

}  // namespace

namespace {

asio::awaitable<base::Result<void>> answer_request(const std::shared_ptr<Socket>& shared, SocketWriter& writer,
                                                   const CliHandler& handler, std::chrono::milliseconds timeout) {
    auto line = co_await read_request_line(shared, timeout);
    if (!line) co_return line.take_error();
    if (line->too_long) co_return co_await send_error(writer, "bad request: request line too long");
    if (!base::is_valid_utf8(line->text)) co_return base::make_error("stream did not contain valid UTF-8");

    const std::string_view trimmed = trim_line(line->text);
    // A blank line gets no response and counts as success.
    if (trimmed.empty()) co_return base::Result<void>{};
    auto request = read_request(trimmed);
    if (!request) co_return co_await send_error(writer, "bad request: " + request.error().message);
    co_return co_await handler.handle(std::move(request).value(), writer);
}

}  // namespace

asio::awaitable<base::Result<void>> handle_connection(Socket socket, CliHandler handler,
                                                      std::chrono::milliseconds timeout) {
    auto shared = std::make_shared<Socket>(std::move(socket));
    SocketWriter writer(*shared);
    auto answered = co_await answer_request(shared, writer, handler, timeout);
    // Runs even when answering failed, so that lines already pending still go out.
    auto flushed = co_await writer.flush();
    // The earlier failure is reported ahead of the flush's, which may only follow from it.
    if (!answered) co_return answered;
    co_return flushed;
}

}  // namespace trawlex::ipc
