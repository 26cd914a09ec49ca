#include "startup/run_client.hpp"

#include "cli_client/client.hpp"
#include "cli_client/client_connect.hpp"
#include "cli_client/client_request.hpp"
#include "sources/paths.hpp"

#include <cstdio>

namespace trawlex::startup {

int run_client(const shell::ClientCommand& command) {
    auto paths = cli_client::paths_from_environment();
    if (!paths) {
        // A command line that cannot become a request is reported before the missing home.
        auto request = cli_client::build_request(command);
        const auto& message = request ? paths.error().message : request.error().message;
        std::fprintf(stderr, "trawlex: %s\n", message.c_str());
        return 1;
    }
    return cli_client::run(command, *paths);
}

}  // namespace trawlex::startup
