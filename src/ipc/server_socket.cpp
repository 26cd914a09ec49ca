/*
 * Prepares the directories the command-line socket needs and returns its path, or the first
 * failure.
 */
#include "ipc/server_socket.hpp"

#include "base/os_error.hpp"
#include "sources/private_socket.hpp"

#include <string>
#include <system_error>

namespace trawlex::ipc {

base::Result<std::filesystem::path> cli_sock_path(const sources::Paths& paths) {
    std::error_code ec;
    // Comes first, as the private directory is checked next; directories that already exist are no
    // error.
    std::filesystem::create_directories(paths.home, ec);
    if (ec) return base::make_error(base::os_error_text(ec.value()));
    if (auto made = sources::ensure_private_dir(paths.trawlex_dir()); !made) return made.take_error();
    return paths.cli_socket();
}

}  // namespace trawlex::ipc
