/*
 * Copies the compiled-in configuration into the option types of the window and updater, and for
 * the development server replaces the entry file and adds an origin and a policy.
 */
#include "startup/setup_config.hpp"

#include "shell/app_config.hpp"
#include "shell/gtk_page_origin.hpp"

namespace trawlex::startup {

ShellConfig shell_config(PageSource page) {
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
    if (page == PageSource::DevServer) {
        // The address was checked at start-up.
        const std::string_view url = config.dev_server.url;
        // value() throws if the address yields no origin, hence the earlier check.
        values.window.page_origin = shell::dev_server_origin(url).value();
        // The origin is taken as the leading part of the address: if it has 21 characters, the
        // entry file is everything from index 21 on. The line above must therefore have run first.
        values.window.entry_file = std::string(url.substr(values.window.page_origin.size()));
        values.window.content_security_policy = shell::dev_server_content_security_policy(values.window.page_origin);
    }
    values.product_name = std::string(config.product_name);
    values.version = std::string(config.version);
    for (auto endpoint : config.updater.endpoints) values.update_endpoints.emplace_back(endpoint);
    values.update_pubkey = std::string(config.updater.pubkey);
    return values;
}

}  // namespace trawlex::startup
