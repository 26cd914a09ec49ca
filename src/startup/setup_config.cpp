#include "startup/setup_config.hpp"

#include "shell/app_config.hpp"

namespace trawlex::startup {

ShellConfig shell_config() {
    const shell::AppConfig& config = shell::app_config();
    const shell::WindowConfig& window = config.window;
    ShellConfig values;
    values.window.label = std::string(window.label);
    values.window.title = std::string(window.title);
    values.window.entry_file = std::string(window.url);
    values.window.width = window.width;
    values.window.height = window.height;
    values.window.min_width = window.min_width;
    values.window.min_height = window.min_height;
    values.window.overlay_title_bar = window.title_bar_style == shell::TitleBarStyle::Overlay;
    values.product_name = std::string(config.product_name);
    values.version = std::string(config.version);
    for (auto endpoint : config.updater.endpoints) values.update_endpoints.emplace_back(endpoint);
    values.update_pubkey = std::string(config.updater.pubkey);
    return values;
}

}  // namespace trawlex::startup
