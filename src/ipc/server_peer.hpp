#pragma once
// Who is on the other end of an accepted connection: only this user's processes are served.

#include <sys/types.h>

#include <optional>

namespace trawlex::ipc {

// The peer's user id from the kernel (SO_PEERCRED); none when it cannot be read.
std::optional<uid_t> peer_uid(int socket_fd);

// A peer is served only when its uid is known and equals ours.
bool peer_allowed(std::optional<uid_t> peer, uid_t own);

}  // namespace trawlex::ipc
