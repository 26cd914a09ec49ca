#pragma once
// Whether a listening socket is bound to a socket file, asked of the kernel's socket table: a
// test connection would reach a live listener as a writer of its own.

#include "sources/private_socket.hpp"

namespace trawlex::sources {

// True when a listening Unix-domain socket of this network namespace is bound to the file.
// False when none is, and when the kernel cannot be asked (then only a connection can tell).
bool kernel_lists_listener(const SocketFileIdentity& file);

}  // namespace trawlex::sources
