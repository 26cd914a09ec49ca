#pragma once
// A client connected to a Unix-domain socket, as a pipe source's writer is.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace trawlex::bench {

// The connected descriptor, or -1 after printing why it could not connect.
inline int connect_unix(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("connecting to a pipe source");
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace trawlex::bench
