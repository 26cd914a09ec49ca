#pragma once
// What the process's arguments decide before anything else starts: client mode, the usage text
// or window mode, and whether WebDriver may drive the window. Decided before GTK starts, so the
// command-line client works without a display.

#include "shell/arg_matcher.hpp"

#include <string>
#include <vector>

namespace trawlex::startup {

// The window flag that lets WebKitWebDriver drive the window; not one of the command-line
// definitions, so it is taken out before the arguments are matched.
inline constexpr const char* kAutomationFlag = "--automation";

struct LaunchArgs {
    shell::ArgMatch mode;
    bool automation = false;
    // argv as given (the program name first), kept for a restart.
    std::vector<std::string> argv;
};

LaunchArgs read_launch_args(int argc, const char* const* argv);

}  // namespace trawlex::startup
