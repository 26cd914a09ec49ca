/*
 * Prepares the private directories for pipe sockets and forms the socket paths in them. The parent
 * comes first because ensure_private_dir makes a single level.
 */
#include "sources/pipe/pipe_listener.hpp"

#include "base/os_error.hpp"
#include "sources/private_socket.hpp"

#include <string>

namespace trawlex::sources::pipe {

base::Result<std::filesystem::path> pipes_dir(const Paths& paths) {
    std::error_code ec;
    std::filesystem::create_directories(paths.home, ec);
    if (ec) return base::make_error(base::os_error_text(ec.value()));
    const std::filesystem::path root = paths.trawlex_dir();
    if (auto made = ensure_private_dir(root); !made) return made.take_error();
    std::filesystem::path dir = paths.pipes_dir();
    if (auto made = ensure_private_dir(dir); !made) return made.take_error();
    return dir;
}

std::filesystem::path socket_path_for(const std::filesystem::path& pipes_dir, std::string_view name) {
    // "build" becomes "build.sock", the file name the txpipe script looks for.
    return pipes_dir / (std::string(name) + ".sock");
}

}  // namespace trawlex::sources::pipe
