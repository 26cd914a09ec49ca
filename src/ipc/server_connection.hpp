#pragma once
// One accepted connection: read the request line, answer it, close.

#include "base/result.hpp"
#include "ipc/request_handler.hpp"

#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>

#include <chrono>
#include <cstddef>

namespace trawlex::ipc {

// A longer request line is refused; a client that takes longer to send it is dropped.
inline constexpr std::size_t kMaxRequestLine = std::size_t{1} << 20;
inline constexpr std::chrono::seconds kRequestLineTimeout{10};

// Fails only when the request line cannot be read or a response line cannot be written.
// Run it on a strand: the read's time-out is a timer on the same executor.
asio::awaitable<base::Result<void>> handle_connection(asio::local::stream_protocol::socket socket, CliHandler handler,
                                                      std::chrono::milliseconds timeout = kRequestLineTimeout);

}  // namespace trawlex::ipc
