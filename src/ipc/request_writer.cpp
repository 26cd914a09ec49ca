/*
 * Turns a response into its line of text and hands that to the writer.
 */
#include "ipc/request_writer.hpp"

namespace trawlex::ipc {

asio::awaitable<base::Result<void>> send_response(ResponseWriter& out, CliResponse response) {
    std::string line = response_line(response);
    co_return co_await out.write_line(std::move(line));
}

}  // namespace trawlex::ipc
