#pragma once
// The compiled-in configuration's values in the forms the shell's window, menu and updater take.

#include "shell/gtk_shell_window.hpp"
#include "startup/run.hpp"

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

// The page comes from the page files or from the development server (its origin, with the page
// files' content-security policy applied by the view).
ShellConfig shell_config(PageSource page = PageSource::CompiledIn);

}  // namespace trawlex::startup
