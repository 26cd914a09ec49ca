#pragma once
// Puts the app menu on the shell window: its actions (under "app."), the accelerators the window
// binds, and a popup menu from the model. The page is drawn up to the top edge, so there is no
// menu bar: the menu pops up under the title-bar buttons on F10 or on a right click on them.

#include "shell/gtk_shell_window.hpp"

#include <functional>
#include <memory>
#include <string>

typedef union _GdkEvent GdkEvent;

namespace trawlex::shell {

struct AppMenuOptions {
    std::string product_name;
    std::string version;
    // "Check for Updates…": once per click.
    std::function<void()> on_check_updates;
    std::function<void()> on_quit;
};

class AppMenu {
public:
    // Main thread, after ShellWindow::create. The menu lives as long as this object.
    static std::unique_ptr<AppMenu> install(ShellWindow& window, AppMenuOptions options);
    ~AppMenu();
    AppMenu(const AppMenu&) = delete;
    AppMenu& operator=(const AppMenu&) = delete;

    // Shows the menu under `anchor` (or at the window's top-left corner when null); `trigger`
    // is the event that asked for it, or null.
    void popup(GtkWidget* anchor, const GdkEvent* trigger);

    struct Parts;

private:
    explicit AppMenu(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
};

}  // namespace trawlex::shell
