#pragma once
// The writing half of a connection as the handlers see it: whole lines, each written in full
// or failed. The socket stands behind it in the server; tests record the lines instead.

#include "base/result.hpp"
#include "ipc/protocol.hpp"

#include <asio/awaitable.hpp>

#include <string>

namespace trawlex::ipc {

class ResponseWriter {
public:
    virtual ~ResponseWriter() = default;
    // Writes every byte of `line` (its line feed included), or fails with the system's text.
    // Writers of many rows may pass several whole lines at once.
    virtual asio::awaitable<base::Result<void>> write_line(std::string line) = 0;
};

// One response as a compact JSON line.
asio::awaitable<base::Result<void>> send_response(ResponseWriter& out, CliResponse response);

}  // namespace trawlex::ipc
