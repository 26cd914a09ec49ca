#include "cli_client/client_connect.hpp"

#include "base/os_error.hpp"
#include "sources/paths.hpp"

#include <fmt/format.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

namespace trawlex::cli_client {

namespace {

base::Error cannot_connect(const std::filesystem::path& path) {
    return base::make_error(
        fmt::format("Cannot connect to trawlex at {}.\nMake sure the trawlex app is running.", path.string()));
}

}  // namespace

base::Result<base::UniqueFd> connect(const std::filesystem::path& socket_path) {
    // The same private directory the app makes for its socket: home created when missing, the
    // socket's directory 0700 and owned by this user.
    std::error_code ec;
    std::filesystem::create_directories(socket_path.parent_path().parent_path(), ec);
    if (ec) return base::make_error(base::os_error_text(ec.value()));
    if (auto made = sources::ensure_private_dir(socket_path.parent_path()); !made) return made.take_error();

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket_path.string();
    // A path too long for the address cannot be reached, like any other unreachable socket.
    if (path.size() >= sizeof(address.sun_path)) return cannot_connect(socket_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return base::make_error(base::os_error_text(errno));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        return cannot_connect(socket_path);
    }
    return fd;
}

base::Result<sources::Paths> paths_from_environment() {
    auto paths = sources::Paths::from_environment();
    if (!paths) return base::make_error("environment variable not found");
    return paths;
}

}  // namespace trawlex::cli_client
