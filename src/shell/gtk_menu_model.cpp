/*
 * Describes the application menu as constant tables and builds two GTK objects from them: the
 * model that holds labels and accelerators, and the action group that runs the commands. Both
 * builders walk the same tables, and an entry's id is what ties its menu item to its action.
 */
#include "shell/gtk_menu_model.hpp"

#include <gio/gio.h>

#include <array>
#include <string>

namespace trawlex::shell {
namespace {

constexpr MenuEntry item(std::string_view id, std::string_view label, std::string_view accel = {},
                         bool window_binds_accel = false) {
    return MenuEntry{false, id, label, accel, window_binds_accel, true};
}
// The entry stays in the menu, but its action is disabled even if a command is supplied for its
// id.
constexpr MenuEntry unsupported(std::string_view id, std::string_view label) {
    return MenuEntry{false, id, label, {}, false, false};
}
constexpr MenuEntry separator() { return MenuEntry{true, {}, {}, {}, false, true}; }

constexpr std::array kAppEntries{
    item("about", "About trawlex"),
    separator(),
    item(kCheckUpdatesId, "Check for Updates\u2026"),
    separator(),
    // Services, Hide Others and Show All have no counterpart on a Linux desktop.
    unsupported("services", "Services"),
    separator(),
    item("hide", "Hide trawlex"),
    unsupported("hide-others", "Hide Others"),
    unsupported("show-all", "Show All"),
    separator(),
    item("quit", "Quit trawlex", "<Primary>q", true),
};

constexpr std::array kEditEntries{
    item("undo", "Undo", "<Primary>z"),
    item("redo", "Redo", "<Primary><Shift>z"),
    separator(),
    item("cut", "Cut", "<Primary>x"),
    item("copy", "Copy", "<Primary>c"),
    item("paste", "Paste", "<Primary>v"),
    item("select-all", "Select All", "<Primary>a"),
};

constexpr std::array kWindowEntries{
    item("minimize", "Minimize", "<Primary>m", true),
    item("maximize", "Maximize"),
    item("close-window", "Close Window", "<Primary>w", true),
};

const std::array<Submenu, 3> kSubmenus{
    Submenu{"trawlex", kAppEntries},
    Submenu{"Edit", kEditEntries},
    Submenu{"Window", kWindowEntries},
};

void on_activate(GSimpleAction*, GVariant*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); }

void free_command(gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

std::span<const Submenu> app_menu_table() { return kSubmenus; }

GMenu* build_app_menu_model() {
    GMenu* bar = g_menu_new();
    for (const auto& submenu : kSubmenus) {
        GMenu* menu = g_menu_new();
        GMenu* section = g_menu_new();
        // Captures section by reference, so it closes whichever one is current. The menu takes its
        // own reference, so the local one is released.
        auto close_section = [&] {
            g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
            g_object_unref(section);
        };
        for (const auto& entry : submenu.entries) {
            if (entry.separator) {
                // A separator becomes a boundary between sections, not an item: the four in
                // kAppEntries give five sections.
                close_section();
                section = g_menu_new();
                continue;
            }
            // The item names its action with the prefix, while the group holds it under the bare
            // id. The group must therefore be inserted in the widget under kMenuActionPrefix, or
            // the items find no action.
            const std::string action = std::string(kMenuActionPrefix) + "." + std::string(entry.id);
            GMenuItem* menu_item = g_menu_item_new(std::string(entry.label).c_str(), action.c_str());
            if (!entry.accel.empty()) {
                g_menu_item_set_attribute(menu_item, "accel", "s", std::string(entry.accel).c_str());
            }
            g_menu_append_item(section, menu_item);
            g_object_unref(menu_item);
        }
        // No separator follows the last entries, so without this call "quit" would never reach the
        // menu.
        close_section();
        g_menu_append_submenu(bar, std::string(submenu.label).c_str(), G_MENU_MODEL(menu));
        g_object_unref(menu);
    }
    // The caller owns the returned reference.
    return bar;
}

GSimpleActionGroup* build_app_menu_actions(MenuCommands commands) {
    GSimpleActionGroup* group = g_simple_action_group_new();
    for (const auto& submenu : kSubmenus) {
        for (const auto& entry : submenu.entries) {
            if (entry.separator) continue;
            const std::string id(entry.id);
            GSimpleAction* action = g_simple_action_new(id.c_str(), nullptr);
            auto command = commands.find(id);
            // Calling an empty std::function throws, so a command that is present but empty counts
            // as missing. The action is added either way, only disabled.
            const bool enabled = entry.supported && command != commands.end() && command->second;
            g_simple_action_set_enabled(action, enabled);
            if (enabled) {
                // The closure owns the heap copy of the command, and free_command deletes it when
                // the handler is disconnected or the action is finalized.
                g_signal_connect_data(action, "activate", G_CALLBACK(on_activate),
                                      new std::function<void()>(std::move(command->second)), free_command,
                                      GConnectFlags(0));
            }
            // The group is flat across submenus and a second action of the same name replaces the
            // first, so ids must be unique over all the tables.
            g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(action));
            g_object_unref(action);
        }
    }
    return group;
}

}  // namespace trawlex::shell
