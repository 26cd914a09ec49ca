#include "startup/run_client.hpp"

#include <cstdio>

namespace trawlex::startup {

int run_client(const shell::ClientCommand&) {
    std::fputs("trawlex: the command-line client is not available yet\n", stderr);
    return 1;
}

}  // namespace trawlex::startup
