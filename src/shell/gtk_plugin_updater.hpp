#pragma once
// The real updater behind "plugin:updater|check" and "plugin:updater|download_and_install".

#include "shell/gtk_plugin_handler.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace trawlex::shell {

struct UpdaterBackendSettings {
    std::vector<std::string> endpoints;  // manifest URLs, tried in order
    std::string pubkey;                  // the minisign public key
    std::string current_version;
    // The executable to replace, taken at start-up (see RestartTarget).
    std::filesystem::path install_path;
    // Plain HTTP to 127.0.0.1, for local test servers only.
    bool allow_loopback_http = false;
};

UpdaterBackend make_updater_backend(UpdaterBackendSettings settings);

}  // namespace trawlex::shell
