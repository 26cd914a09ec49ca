#pragma once
// The window's close, minimise and maximise buttons, drawn over the page's left title strip at
// the places `position_traffic_lights` gives, and placed again whenever the window is resized.

#include "shell/gtk_shell_window.hpp"

#include <functional>
#include <memory>

typedef union _GdkEvent GdkEvent;

namespace trawlex::shell {

class TitleButtons {
public:
    // Main thread, after ShellWindow::create; the buttons live as long as the window.
    static std::unique_ptr<TitleButtons> install(ShellWindow& window);
    ~TitleButtons();
    TitleButtons(const TitleButtons&) = delete;
    TitleButtons& operator=(const TitleButtons&) = delete;

    // A right click on a button: `anchor` is that button (the app menu pops up under it).
    void set_on_menu_request(std::function<void(GtkWidget* anchor, const GdkEvent* trigger)> on_request);

    struct Parts;

private:
    explicit TitleButtons(std::shared_ptr<Parts> parts);
    std::shared_ptr<Parts> parts_;
};

}  // namespace trawlex::shell
