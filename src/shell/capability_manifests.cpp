// The shell's permission manifests and the main window's capability.

#include <array>

#include "shell/capability.hpp"

namespace trawlex::shell {
namespace {

using Names = std::string_view;

// Every entry contains a colon, so the resolver takes it as a full identifier and goes on into
// that manifest's own default set: core:default leads to core:app:default and from there to
// core:app:allow-version. A core part left out here gets nothing from core:default.
constexpr std::array<Names, 9> kCoreDefaultSet = {
    "core:app:default",  "core:event:default",     "core:image:default",
    "core:menu:default", "core:path:default",      "core:resources:default",
    "core:tray:default", "core:webview:default",   "core:window:default",
};

// Operation names use underscores and their permissions dashes: bundle_type is granted by
// allow-bundle-type. Array sizes have to follow the lists: too small does not compile, and too
// large leaves empty names at the end, which in a default set make resolution fail.
constexpr std::array<Names, 7> kAppOps = {
    "version", "name", "identifier", "bundle_type", "shell_version", "register_listener", "remove_listener",
};

constexpr std::array<Names, 4> kEventOps = {"listen", "unlisten", "emit", "emit_to"};

// The name new also exists in the menu and tray lists. The plugin name keeps them apart:
// plugin:image|new and plugin:menu|new are separate grants.
constexpr std::array<Names, 5> kImageOps = {"new", "from_bytes", "from_path", "rgba", "size"};

constexpr std::array<Names, 22> kMenuOps = {
    "new",         "append",           "prepend",        "insert",          "remove",
    "remove_at",   "items",            "get",            "popup",           "create_default",
    "set_as_app_menu", "set_as_window_menu", "text",     "set_text",        "is_enabled",
    "set_enabled", "set_accelerator",  "set_as_windows_menu", "set_as_help_menu", "is_checked",
    "set_checked", "set_icon",
};

constexpr std::array<Names, 8> kPathOps = {
    "resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute",
};

// This close belongs to the resources plugin and is in its default set; the window plugin has a
// close of its own, which is not in the window default set.
constexpr std::array<Names, 1> kResourcesOps = {"close"};

constexpr std::array<Names, 11> kTrayOps = {
    "new",         "get_by_id",   "remove_by_id", "set_icon",          "set_menu",
    "set_tooltip", "set_title",   "set_visible",  "set_temp_dir_path", "set_icon_as_template",
    "set_show_menu_on_left_click",
};

// The webview's default set is its first four operations; the rest need their own permission.
constexpr std::array<Names, 7> kWebviewOps = {
    "get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools",
    "create_webview",   "create_webview_window", "set_webview_size",
};
constexpr std::array<Names, 4> kWebviewDefault = {
    "allow-get-all-webviews", "allow-webview-position", "allow-webview-size", "allow-internal-toggle-devtools",
};

// Window: 26 read-only queries plus the maximize toggle of the default set, then the operations
// that change the window.
constexpr std::array<Names, 44> kWindowOps = {
    "get_all_windows", "scale_factor",    "inner_position",    "outer_position",     "inner_size",
    "outer_size",      "is_fullscreen",   "is_minimized",      "is_maximized",       "is_focused",
    "is_decorated",    "is_resizable",    "is_maximizable",    "is_minimizable",     "is_closable",
    "is_visible",      "is_enabled",      "title",             "current_monitor",    "primary_monitor",
    "monitor_from_point", "available_monitors", "cursor_position", "theme",          "is_always_on_top",
    "internal_toggle_maximize",
    "start_dragging",  "start_resize_dragging", "set_title",   "set_size",           "set_min_size",
    "set_max_size",    "set_position",    "center",            "maximize",           "unmaximize",
    "minimize",        "unminimize",      "show",              "hide",               "close",
    "destroy",         "set_decorations", "set_fullscreen",
};
// start_dragging and the operations after it in kWindowOps are absent. A window that needs one
// must be given it by name, as kMainPermissions does with core:window:allow-start-dragging.
constexpr std::array<Names, 26> kWindowDefault = {
    "allow-get-all-windows", "allow-scale-factor",    "allow-inner-position",    "allow-outer-position",
    "allow-inner-size",      "allow-outer-size",      "allow-is-fullscreen",     "allow-is-minimized",
    "allow-is-maximized",    "allow-is-focused",      "allow-is-decorated",      "allow-is-resizable",
    "allow-is-maximizable",  "allow-is-minimizable",  "allow-is-closable",       "allow-is-visible",
    "allow-is-enabled",      "allow-title",           "allow-current-monitor",   "allow-primary-monitor",
    "allow-monitor-from-point", "allow-available-monitors", "allow-cursor-position", "allow-theme",
    "allow-is-always-on-top", "allow-internal-toggle-maximize",
};

// The main window's permissions name nothing of this plugin, so its page is refused cli_matches.
constexpr std::array<Names, 1> kCliOps = {"cli_matches"};
constexpr std::array<Names, 1> kCliDefault = {"allow-cli-matches"};

constexpr std::array<Names, 5> kDialogOps = {"open", "save", "message", "ask", "confirm"};
// The default set has all five operations, but the main window takes only open and message by name
// and so is refused save, ask and confirm.
constexpr std::array<Names, 5> kDialogDefault = {
    "allow-ask", "allow-confirm", "allow-message", "allow-save", "allow-open",
};

constexpr std::array<Names, 3> kOpenerOps = {"open_url", "open_path", "reveal_item_in_dir"};
// Two operations and one scope: allow-default-urls is found in kOpenerScopes, not in kOpenerOps.
// open_path is left out and needs opener:allow-open-path.
constexpr std::array<Names, 3> kOpenerDefault = {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"};
constexpr std::array<Names, 4> kOpenerDefaultUrls = {"mailto:*", "tel:*", "http://*", "https://*"};
// The name must stay the same as the entry in kOpenerDefault. Otherwise that entry would be looked
// up as an operation default_urls, which is not in kOpenerOps, and opener:default would fail to
// resolve.
constexpr std::array<ScopePermission, 1> kOpenerScopes = {{{"allow-default-urls", kOpenerDefaultUrls, {}}}};

constexpr std::array<Names, 2> kProcessOps = {"exit", "restart"};
// The main window does not use this set: it is given restart by name, and exit stays refused.
constexpr std::array<Names, 2> kProcessDefault = {"allow-exit", "allow-restart"};

constexpr std::array<Names, 4> kUpdaterOps = {"check", "download", "install", "download_and_install"};
constexpr std::array<Names, 4> kUpdaterDefault = {
    "allow-check", "allow-download", "allow-install", "allow-download-and-install",
};

// Entries without a colon are completed with the manifest's key. Their order is free, but each
// must spell an operation or scope of the same manifest: one misspelt entry that the main
// capability reaches makes all of it fail to resolve, and then no plugin operation is allowed.
constexpr std::array<Names, 7> kAppDefault = {
    "allow-version", "allow-name", "allow-identifier", "allow-bundle-type", "allow-shell-version",
    "allow-register-listener", "allow-remove-listener",
};
constexpr std::array<Names, 4> kEventDefault = {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"};
constexpr std::array<Names, 5> kImageDefault = {
    "allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size",
};
constexpr std::array<Names, 22> kMenuDefault = {
    "allow-new",         "allow-append",           "allow-prepend",        "allow-insert",
    "allow-remove",      "allow-remove-at",        "allow-items",          "allow-get",
    "allow-popup",       "allow-create-default",   "allow-set-as-app-menu", "allow-set-as-window-menu",
    "allow-text",        "allow-set-text",         "allow-is-enabled",     "allow-set-enabled",
    "allow-set-accelerator", "allow-set-as-windows-menu", "allow-set-as-help-menu", "allow-is-checked",
    "allow-set-checked", "allow-set-icon",
};
constexpr std::array<Names, 8> kPathDefault = {
    "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
    "allow-dirname",           "allow-extname", "allow-basename",  "allow-is-absolute",
};
constexpr std::array<Names, 1> kResourcesDefault = {"allow-close"};
constexpr std::array<Names, 11> kTrayDefault = {
    "allow-new",         "allow-get-by-id",   "allow-remove-by-id", "allow-set-icon",
    "allow-set-menu",    "allow-set-tooltip", "allow-set-title",    "allow-set-visible",
    "allow-set-temp-dir-path", "allow-set-icon-as-template", "allow-set-show-menu-on-left-click",
};

// Each row gives key, plugin, operations, default set and scopes. Permissions are written with the
// key and calls carry the plugin name, so core:window:allow-close grants plugin:window|close. Keys
// must be unique, since the first match is used. The core row has no operations and only gathers
// the default sets of its parts.
constexpr std::array<PermissionManifest, 15> kManifests = {{
    {"cli", "cli", kCliOps, kCliDefault, {}},
    {"core", "", {}, kCoreDefaultSet, {}},
    {"core:app", "app", kAppOps, kAppDefault, {}},
    {"core:event", "event", kEventOps, kEventDefault, {}},
    {"core:image", "image", kImageOps, kImageDefault, {}},
    {"core:menu", "menu", kMenuOps, kMenuDefault, {}},
    {"core:path", "path", kPathOps, kPathDefault, {}},
    {"core:resources", "resources", kResourcesOps, kResourcesDefault, {}},
    {"core:tray", "tray", kTrayOps, kTrayDefault, {}},
    {"core:webview", "webview", kWebviewOps, kWebviewDefault, {}},
    {"core:window", "window", kWindowOps, kWindowDefault, {}},
    {"dialog", "dialog", kDialogOps, kDialogDefault, {}},
    {"opener", "opener", kOpenerOps, kOpenerDefault, kOpenerScopes},
    {"process", "process", kProcessOps, kProcessDefault, {}},
    {"updater", "updater", kUpdaterOps, kUpdaterDefault, {}},
}};

// Without a '*' the pattern fits only the label main; a window with another label gets nothing
// from this capability.
constexpr std::array<Names, 1> kMainWindows = {"main"};
// Where a whole default set is listed (core, opener, updater), adding to that set also widens what
// this page may call. opener:default brings the plugin's URL scope along.
constexpr std::array<Names, 7> kMainPermissions = {
    "core:default", "core:window:allow-start-dragging", "opener:default", "dialog:allow-open",
    "dialog:allow-message", "updater:default", "process:allow-restart",
};

constexpr Capability kMainCapability = {
    "main-window",
    "What the page in the main window may call of the shell",
    kMainWindows,
    kMainPermissions,
};

}  // namespace

// The span and the views in it refer to constants with static storage, so they stay valid for the
// whole run.
std::span<const PermissionManifest> permission_manifests() { return kManifests; }
const Capability& main_capability() { return kMainCapability; }

}  // namespace trawlex::shell
