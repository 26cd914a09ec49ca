/*
 * Asks the kernel over a netlink socket for a dump of the Unix-domain sockets in the listening
 * state, and looks for one whose bound file has the given device and inode. One request goes out,
 * then datagrams are read until a record matches or the dump ends. A failed socket, send or
 * receive gives the same false as a dump without a match.
 */
#include "sources/private_socket_probe.hpp"

#include "base/unique_fd.hpp"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>

namespace trawlex::sources {

namespace {

// The kernel reports the file's device in its own encoding: 20 bits of minor number.
bool same_file(const unix_diag_vfs& vfs, const SocketFileIdentity& file) {
    // Major 8, minor 1 arrives as 0x800001: the shift gives 8 and the mask gives 1.
    return vfs.udiag_vfs_ino == file.inode && (vfs.udiag_vfs_dev >> 20) == major(file.device) &&
           (vfs.udiag_vfs_dev & 0xfffff) == minor(file.device);
}

bool ask_for_listeners(int fd) {
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = AF_UNIX;
    // A bit mask of states, not a state number: TCP_LISTEN is 10, so the mask is 0x400.
    message.request.udiag_states = 1u << TCP_LISTEN;
    // Without this flag the records carry no UNIX_DIAG_VFS attribute, and record_matches would
    // find nothing to compare.
    message.request.udiag_show = UDIAG_SHOW_VFS;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return ::sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) ==
           static_cast<ssize_t>(sizeof message);
}

// Whether one record of the answer is a listener bound to the file.
bool record_matches(const nlmsghdr* header, const SocketFileIdentity& file) {
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg))) return false;
    const auto* record = static_cast<const unix_diag_msg*>(NLMSG_DATA(header));
    // The bytes left for attributes after both headers; RTA_NEXT lowers it at each step and RTA_OK
    // stops the loop once no whole attribute fits.
    auto length = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof *record));
    for (auto* attr = reinterpret_cast<const rtattr*>(record + 1); RTA_OK(attr, length); attr = RTA_NEXT(attr, length)) {
        if (attr->rta_type != UNIX_DIAG_VFS || RTA_PAYLOAD(attr) < sizeof(unix_diag_vfs)) continue;
        unix_diag_vfs vfs{};
        std::memcpy(&vfs, RTA_DATA(attr), sizeof vfs);
        if (same_file(vfs, file)) return true;
    }
    return false;
}

}  // namespace

bool kernel_lists_listener(const SocketFileIdentity& file) {
    base::UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!fd || !ask_for_listeners(fd.get())) return false;
    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
        const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        auto left = static_cast<unsigned>(n);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, left);
             header = NLMSG_NEXT(header, left)) {
            // A dump may span several datagrams, so running out of records in one only leads to
            // the next recv; these two types end it.
            if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR) return false;
            if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY && record_matches(header, file)) return true;
        }
    }
}

}  // namespace trawlex::sources
