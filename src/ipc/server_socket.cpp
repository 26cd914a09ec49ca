#include "ipc/server_socket.hpp"

#include "base/os_error.hpp"
#include "sources/private_socket.hpp"


#include <string>
#include <system_error>

namespace trawlex::ipc {

base::Result<std::filesystem::path> cli_sock_path(const sources::Paths& paths) {
    std::error_code ec;
    std::filesystem::create_directories(paths.home, ec);
    if (ec) return base::make_error(base::os_error_text(ec.value()));
    if (auto made = sources::ensure_private_dir(paths.trawlex_dir()); !made) return made.take_error();
    return paths.cli_socket();
}

base::Result<base::UniqueFd> bind_cli_listener(const std::filesystem::path& path) {
    // A running instance keeps its socket: this start then has no command-line server, which
    // leaves the clients talking to the app they already knew.
    sources::remove_stale_socket(path);
    return sources::bind_private_listener(path);
}

}  // namespace trawlex::ipc
