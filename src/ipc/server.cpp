/*
 * Binds the command-line socket, then accepts connections in one detached coroutine, which starts
 * another for each peer that runs under our user id. The acceptor, the socket's path and the
 * identity of the bound file go into that loop and live as long as it does. Accept errors that
 * pass are retried after a pause; any other ends the loop, which then removes the socket file.
 */
#include "ipc/server.hpp"

#include "base/log.hpp"
#include "ipc/request_handler.hpp"
#include "ipc/server_connection.hpp"
#include "ipc/server_peer.hpp"
#include "ipc/server_socket.hpp"
#include "sources/private_socket.hpp"

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <utility>

namespace trawlex::ipc {

namespace {

using Protocol = asio::local::stream_protocol;

// How long the loop waits before it tries again after an accept that failed for want of
// descriptors or memory: they come back as connections close.
constexpr std::chrono::milliseconds kAcceptRetryPause{100};

// Failures that pass; the listener itself is still sound.
bool accept_error_passes(const std::error_code& ec) {
    // The errno values below mean something only in the system category; another category may use
    // the same numbers differently.
    if (ec.category() != asio::system_category()) return false;
    switch (ec.value()) {
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
        // This client gave up before it was accepted; the next one may be fine.
        case ECONNABORTED:
        case EINTR:
            return true;
        default:
            return false;
    }
}

// Takes the socket and the handler by value, since the accept loop moves on at once. Nobody awaits
// a detached task, so a failure can only go to the log.
asio::awaitable<void> run_connection(Protocol::socket socket, CliHandler handler) {
    auto served = co_await handle_connection(std::move(socket), std::move(handler));
    if (!served) base::log::get("ipc")->debug("CLI connection closed: {}", served.error().message);
}

asio::awaitable<void> run_server(Protocol::acceptor acceptor, std::filesystem::path socket_path,
                                 std::optional<sources::SocketFileIdentity> bound, CliHandler handler) {
    const uid_t own = ::geteuid();
    for (;;) {
        std::error_code ec;
        Protocol::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
        if (ec && accept_error_passes(ec)) {
            base::log::get("ipc")->warn("CLI IPC accept error: {}; trying again", ec.message());
            // Without the pause, an accept that fails at once, as with EMFILE, would make this
            // loop spin.
            asio::steady_timer pause(acceptor.get_executor(), kAcceptRetryPause);
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            continue;
        }
        if (ec) {
            base::log::get("ipc")->error("CLI IPC accept error: {}", ec.message());
            break;
        }
        // Another user's process gets no answer at all.
        if (!peer_allowed(peer_uid(socket.native_handle()), own)) {
            base::log::get("ipc")->debug("CLI connection refused: peer is another user");
            // Leaving this round destroys the socket, which closes the connection.
            continue;
        }
        // A strand per connection: the request line's time-out cancels the read on it.
        auto strand = asio::make_strand(acceptor.get_executor());
        // The handler is copied because the next connection needs it too; the socket is moved
        // because the task outlives this round.
        runtime::spawn_detached(strand, run_connection(std::move(socket), handler));
    }
    // Reached only after an accept error that does not pass. The identity is handed over so that a
    // file someone else has since put at this path is left alone.
    sources::unlink_socket_if_same(socket_path, bound);
}

}  // namespace

base::Result<void> spawn_cli_server(runtime::Runtime& runtime, storage::SharedIndexPtr index,
                                    const sources::Paths& paths) {
    auto path = cli_sock_path(paths);
    if (!path) return path.take_error();
    auto listener = sources::bind_private_listener(*path);
    if (!listener) return listener.take_error();
    // Taken right after the bind, while the path still names our file; both unlinks compare
    // against it.
    const auto bound = sources::SocketFileIdentity::of(*path);

    std::error_code ec;
    Protocol::acceptor acceptor(runtime.io());
    // On success the acceptor owns the descriptor, so listener has to release it below, or it
    // would be closed twice.
    acceptor.assign(Protocol(), listener->get(), ec);
    if (ec) {
        // The descriptor stays with listener when assign fails; the socket file needs its own
        // removal.
        sources::unlink_socket_if_same(*path, bound);
        return base::make_error(ec.message());
    }
    (void)listener->release();
    base::log::get("ipc")->info("CLI IPC server listening on {}", path->string());

    CliHandler handler(std::move(index), runtime.pool());
    runtime.spawn_detached(run_server(std::move(acceptor), *path, bound, std::move(handler)));
    return {};
}

}  // namespace trawlex::ipc
