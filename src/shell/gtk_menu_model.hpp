#pragma once
// The app's native menu: the table of its three submenus, the GMenu model built from it and the
// actions its items trigger. Only GIO is used here, so the model and its actions work without a
// display; gtk_menu_window.hpp puts them on the window.

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

typedef struct _GMenu GMenu;
typedef struct _GSimpleActionGroup GSimpleActionGroup;

namespace trawlex::shell {

struct MenuEntry {
    bool separator = false;
    std::string_view id;     // the action name; empty for a separator
    std::string_view label;
    std::string_view accel;  // GTK accelerator text, or empty
    // The window binds the accelerator itself; otherwise the web view already handles the key
    // (editing keys) and the menu only shows it.
    bool window_binds_accel = false;
    // Items with no equivalent on this desktop stay in the menu, disabled.
    bool supported = true;
};

struct Submenu {
    std::string_view label;
    std::span<const MenuEntry> entries;
};

inline constexpr std::string_view kCheckUpdatesId = "check-updates";
// The prefix under which the window finds the menu's actions ("app.quit").
inline constexpr std::string_view kMenuActionPrefix = "app";

// The submenus in order: "trawlex", "Edit", "Window".
std::span<const Submenu> app_menu_table();

// The menu bar model: one submenu per table entry; separators become section breaks. Items
// name the action "app.<id>" and carry their accelerator as the "accel" attribute. Caller owns
// the reference.
GMenu* build_app_menu_model();

// What each item does, by id.
using MenuCommands = std::map<std::string, std::function<void()>, std::less<>>;

// One action per item; an item is enabled when it is supported and has a command. Caller owns
// the reference.
GSimpleActionGroup* build_app_menu_actions(MenuCommands commands);

}  // namespace trawlex::shell
