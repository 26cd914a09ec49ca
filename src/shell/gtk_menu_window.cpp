/*
 * Puts the app menu on a live GTK window and takes it off again. install builds the model and the
 * action group, hangs the actions on the window under the "app" prefix, binds the accelerators
 * that the table assigns to the window, and makes a popup menu that finds its actions through that
 * window. A menu click and an accelerator both end in the same action, whose command comes from
 * window_commands. Parts holds the GTK objects and undoes the installation when the AppMenu is
 * destroyed, which may be after the window has gone.
 */
#include "shell/gtk_menu_window.hpp"

#include "shell/gtk_menu_model.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace trawlex::shell {

// GTK keeps the address of `window` as a weak pointer, so a Parts object must stay where it was
// allocated; moving the unique_ptr that holds it is fine.
struct AppMenu::Parts {
    GtkWidget* window = nullptr;  // weak: cleared when the window goes
    GMenu* model = nullptr;
    GSimpleActionGroup* actions = nullptr;
    GtkAccelGroup* accels = nullptr;
    GtkWidget* menu = nullptr;

    // Detaching from the window comes first and is skipped when the window has already gone.
    // Removing the accelerator group also stops F10, whose closure holds a bare AppMenu pointer.
    ~Parts() {
        if (window) {
            gtk_window_remove_accel_group(GTK_WINDOW(window), accels);
            gtk_widget_insert_action_group(window, kMenuActionPrefix.data(), nullptr);
            g_object_remove_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
        }
        if (menu) {
            // Destroying ends the widget; the unref then gives back the reference that install
            // took with g_object_ref_sink.
            gtk_widget_destroy(menu);
            g_object_unref(menu);
        }
        g_object_unref(accels);
        g_object_unref(actions);
        g_object_unref(model);
    }
};

namespace {

// `actions` is borrowed: Parts owns the group and releases the accelerators before it.
struct AccelTarget {
    GActionGroup* actions;
    std::string id;
};

// FALSE for a disabled action leaves the key unhandled, so GTK goes on with it and the focused
// widget can still receive it.
gboolean on_accel(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
    auto* target = static_cast<AccelTarget*>(data);
    if (!g_action_group_get_action_enabled(target->actions, target->id.c_str())) return FALSE;
    g_action_group_activate_action(target->actions, target->id.c_str(), nullptr);
    return TRUE;
}

void free_accel_target(gpointer data, GClosure*) { delete static_cast<AccelTarget*>(data); }

// Text that GTK cannot parse gives key 0, and then nothing is bound.
void connect_accel(GtkAccelGroup* accels, const char* accel, GClosure* closure) {
    guint key = 0;
    GdkModifierType mods = GdkModifierType(0);
    gtk_accelerator_parse(accel, &key, &mods);
    if (key != 0) gtk_accel_group_connect(accels, key, mods, GTK_ACCEL_VISIBLE, closure);
}

// The web view under the window's overlay, which takes the editing commands.
WebKitWebView* web_view_of(ShellWindow& window) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window.overlay()));
    return child && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

// The keys are the action ids, which is how build_app_menu_actions pairs a command with its item.
// Without a web view the editing ids get no command, so their items end up disabled.
MenuCommands window_commands(ShellWindow& shell, AppMenuOptions options) {
    GtkWindow* window = GTK_WINDOW(shell.gtk_window());
    WebKitWebView* view = web_view_of(shell);
    MenuCommands c;
    // The name and version are copied into the closure because `options` ends with this call,
    // while the dialog opens on a later click.
    c["about"] = [window, name = options.product_name, version = options.version] {
        gtk_show_about_dialog(window, "program-name", name.c_str(), "version", version.c_str(), nullptr);
    };
    c[std::string(kCheckUpdatesId)] = std::move(options.on_check_updates);
    c["hide"] = [window] { gtk_window_iconify(window); };
    c["quit"] = std::move(options.on_quit);
    if (view) {
        const std::pair<const char*, const char*> editing[] = {
            {"undo", WEBKIT_EDITING_COMMAND_UNDO}, {"redo", WEBKIT_EDITING_COMMAND_REDO},
            {"cut", WEBKIT_EDITING_COMMAND_CUT},   {"copy", WEBKIT_EDITING_COMMAND_COPY},
            {"paste", WEBKIT_EDITING_COMMAND_PASTE}, {"select-all", WEBKIT_EDITING_COMMAND_SELECT_ALL},
        };
        for (const auto& [id, command] : editing) {
            c[id] = [view, command] { webkit_web_view_execute_editing_command(view, command); };
        }
    }
    c["minimize"] = [window] { gtk_window_iconify(window); };
    c["maximize"] = [window] {
        if (gtk_window_is_maximized(window)) gtk_window_unmaximize(window);
        else gtk_window_maximize(window);
    };
    // Asks for the close as the window manager's close button does, so a delete-event handler
    // still gets its say.
    c["close-window"] = [window] { gtk_window_close(window); };
    return c;
}

void show_menu(GtkMenu* menu, GtkWidget* window, GtkWidget* anchor, const GdkEvent* trigger) {
    if (anchor) {
        // The menu's top-left corner meets the anchor's bottom-left corner, so it drops down from
        // the button.
        gtk_menu_popup_at_widget(menu, anchor, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
        return;
    }
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    // A window that is not realized has no GdkWindow to place the menu on, so nothing is shown.
    if (!gdk_window) return;
    const GdkRectangle corner{0, 0, 1, 1};
    gtk_menu_popup_at_rect(menu, gdk_window, &corner, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
}

}  // namespace

std::unique_ptr<AppMenu> AppMenu::install(ShellWindow& shell, AppMenuOptions options) {
    auto parts = std::make_unique<Parts>();
    parts->window = shell.gtk_window();
    g_object_add_weak_pointer(G_OBJECT(parts->window), reinterpret_cast<gpointer*>(&parts->window));
    parts->model = build_app_menu_model();
    parts->actions = build_app_menu_actions(window_commands(shell, std::move(options)));
    gtk_widget_insert_action_group(parts->window, kMenuActionPrefix.data(), G_ACTION_GROUP(parts->actions));

    parts->accels = gtk_accel_group_new();
    for (const auto& submenu : app_menu_table()) {
        for (const auto& entry : submenu.entries) {
            if (entry.separator || !entry.window_binds_accel || entry.accel.empty()) continue;
            // The closure owns the target: free_accel_target deletes it when the closure is
            // finalized.
            auto* target = new AccelTarget{G_ACTION_GROUP(parts->actions), std::string(entry.id)};
            GClosure* closure = g_cclosure_new(G_CALLBACK(on_accel), target, free_accel_target);
            connect_accel(parts->accels, std::string(entry.accel).c_str(), closure);
        }
    }
    gtk_window_add_accel_group(GTK_WINDOW(parts->window), parts->accels);

    parts->menu = gtk_menu_new_from_model(G_MENU_MODEL(parts->model));
    // A new widget's reference is floating; sinking it makes it ours, so the pointer stays usable
    // until ~Parts.
    g_object_ref_sink(parts->menu);
    // Attached to the window, the menu's items find the "app." actions through it.
    gtk_menu_attach_to_widget(GTK_MENU(parts->menu), parts->window, nullptr);
    auto menu = std::unique_ptr<AppMenu>(new AppMenu(std::move(parts)));

    // F10 opens the menu, as it opens a menu bar elsewhere on this desktop.
    GClosure* f10 = g_cclosure_new(G_CALLBACK(+[](GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
                                       static_cast<AppMenu*>(data)->popup(nullptr, nullptr);
                                       return gboolean(TRUE);
                                   }),
                                   menu.get(), nullptr);
    // Connected last because the closure needs the finished AppMenu. The group is already on the
    // window, and accelerators added later work too.
    gtk_accel_group_connect(menu->parts_->accels, GDK_KEY_F10, GdkModifierType(0), GtkAccelFlags(0), f10);
    return menu;
}

AppMenu::AppMenu(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

AppMenu::~AppMenu() = default;

void AppMenu::popup(GtkWidget* anchor, const GdkEvent* trigger) {
    if (!parts_->window) return;
    // From a key binding the trigger is the key press being handled; GTK places popups by it.
    GdkEvent* current = trigger ? nullptr : gtk_get_current_event();
    if (current) trigger = current;
    show_menu(GTK_MENU(parts_->menu), parts_->window, anchor, trigger);
    // gtk_get_current_event returns a copy that has to be freed; a trigger passed in stays the
    // caller's.
    if (current) gdk_event_free(current);
}

}  // namespace trawlex::shell
