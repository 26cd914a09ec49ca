#pragma once
// The compiled-in configuration's values in the forms the shell's window, menu and updater take.

#include "shell/gtk_shell_window.hpp"

#include <string>
#include <vector>

namespace trawlex::startup {

struct ShellConfig {
    shell::ShellWindowOptions window;  // the window "main", without data directory or automation
    std::string product_name;
    std::string version;
    std::vector<std::string> update_endpoints;
    std::string update_pubkey;
};

ShellConfig shell_config();

}  // namespace trawlex::startup
