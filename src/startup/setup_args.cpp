/*
 * Copies every argument for a restart, but matches the command line with the automation flag left
 * out.
 */
#include "startup/setup_args.hpp"

#include <cstring>

namespace trawlex::startup {

LaunchArgs read_launch_args(int argc, const char* const* argv) {
    LaunchArgs launch;
    std::vector<const char*> matched;
    for (int i = 0; i < argc; ++i) {
        launch.argv.emplace_back(argv[i]);
        // Index 0 is the program name and is passed on whatever it says.
        if (i > 0 && std::strcmp(argv[i], kAutomationFlag) == 0) {
            launch.automation = true;
            continue;
        }
        matched.push_back(argv[i]);
    }
    launch.mode = shell::match_process_args(static_cast<int>(matched.size()), matched.data());
    return launch;
}

}  // namespace trawlex::startup
