/*
 * Packs the updater settings into two callable steps, a check and an install, that share one
 * constant configuration.
 */
#include "shell/gtk_plugin_updater.hpp"

#include "shell/updater.hpp"

#include <memory>

namespace trawlex::shell {

UpdaterBackend make_updater_backend(UpdaterBackendSettings settings) {
    UpdaterConfig config;
    config.endpoints = std::move(settings.endpoints);
    config.pubkey = std::move(settings.pubkey);
    config.allow_loopback_http = settings.allow_loopback_http;
    // Shared: both steps run on threads of their own and may outlive each other.
    auto shared = std::make_shared<const UpdaterConfig>(std::move(config));
    UpdaterBackend backend;
    // Each step takes only the setting it needs besides the configuration. Moving `settings` piece
    // by piece works because every field is moved once.
    backend.check = [shared, current_version = std::move(settings.current_version)] {
        return check(*shared, current_version);
    };
    backend.download_and_install = [shared, install_path = std::move(settings.install_path)](const UpdateInfo& update) {
        return download_and_install(*shared, update, install_path);
    };
    return backend;
}

}  // namespace trawlex::shell
