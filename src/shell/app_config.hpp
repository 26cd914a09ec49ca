#pragma once
// The application's compiled-in configuration: identity, the one window, the command-line
// definitions and the updater's settings. Nothing here is read at run time.

#include <span>
#include <string_view>

#include "base/result.hpp"

namespace trawlex::shell {

// How the title bar is drawn. Overlay: no title-bar strip of the toolkit; the page is drawn up to
// the window's top edge and the three window buttons are placed over it (see title_bar.hpp).
enum class TitleBarStyle { Visible, Overlay };

struct WindowConfig {
    std::string_view label;
    std::string_view url;  // entry file among the page files
    std::string_view title;
    int width = 0;   // initial inner size, logical pixels
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    TitleBarStyle title_bar_style = TitleBarStyle::Visible;
    bool hidden_title = false;
    bool center = false;  // off: the window manager places the window
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorated = true;
    bool shadow = true;
    bool visible = true;
    bool focus = true;
    bool transparent = false;
    bool maximized = false;
    bool fullscreen = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool drag_drop_enabled = true;
    bool zoom_hotkeys_enabled = false;
};

// One argument of a subcommand: a positional argument when `index` > 0 (1 = the first), otherwise a
// long option "--<name>". Every argument takes exactly one value.
struct CliArg {
    std::string_view name;
    int index = 0;
    bool required = false;
    std::string_view description;
    std::string_view value_name;  // how the usage text shows the value
    bool number = false;          // the value must be an unsigned decimal number
};

struct CliSubcommand {
    std::string_view name;
    std::string_view description;
    std::span<const CliArg> args;
};

struct CliConfig {
    std::string_view description;
    std::span<const CliSubcommand> subcommands;
};

struct UpdaterSettings {
    std::span<const std::string_view> endpoints;
    std::string_view pubkey;  // minisign public key file, base64 of its two lines
};

struct DevServerConfig {
    std::string_view url;  // a development build loads the page from here
};

struct AppConfig {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
    WindowConfig window;
    DevServerConfig dev_server;
    CliConfig cli;
    UpdaterSettings updater;
};

const AppConfig& app_config();

// The subcommand of that name, or null.
const CliSubcommand* find_subcommand(const CliConfig& cli, std::string_view name);

// Parses the values that must parse (version, development-server address, window label) once at
// start-up; a failure there ends the process with exit code 101.
base::Result<void> check_app_config(const AppConfig& config);

// A semantic version "MAJOR.MINOR.PATCH" with optional "-pre" and "+build" parts.
struct Version {
    unsigned long long major = 0;
    unsigned long long minor = 0;
    unsigned long long patch = 0;
    std::string_view pre;
    std::string_view build;
};
base::Result<Version> parse_version(std::string_view text);

}  // namespace trawlex::shell
