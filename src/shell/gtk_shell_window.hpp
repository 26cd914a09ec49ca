#pragma once
// The app's window: a GTK window holding the web view that shows the page from the page
// protocol, with the invoke bridge, channels, app events, navigation policy, a reload of the page
// when its web process dies and, on request, WebDriver automation.

#include "shell/gtk_invoke_types.hpp"
#include "shell/gtk_page_origin.hpp"
#include "shell/gtk_page_scheme.hpp"

#include <functional>
#include <memory>
#include <string>

typedef struct _GtkWidget GtkWidget;

namespace trawlex::shell {

struct ShellWindowOptions {
    std::string label = "main";
    std::string title;
    // The one origin whose top frame gets the bridge, may call and may be navigated to. The app's
    // own scheme serves `page`; any other (a development server) serves itself.
    std::string page_origin = std::string(kPageOrigin);
    std::string entry_file = "index.html";  // on that origin
    // Sent as the page's content-security policy on an origin other than the app's scheme, whose
    // answers carry none of ours.
    std::string content_security_policy;
    int width = 1440;
    int height = 900;
    int min_width = 960;
    int min_height = 600;
    bool overlay_title_bar = true;  // client-side decorations, the page drawn up to the top edge
    // false: WebKit draws the page without compositing (its hardware acceleration never), which
    // is far cheaper where GL is a software rasteriser; true keeps WebKit's default.
    bool composited = true;
    PageServer page = serve_page_file;  // the app's scheme only
    // Where the view keeps local storage; empty: nothing persists.
    std::string data_directory;
    // WebDriver: allow automation; the session's browser name must equal the capabilities'.
    bool automation = false;
    std::string automation_browser_name = "trawlex";
};

class ShellWindow {
public:
    // Main thread, after gtk_init. Loads the entry file and shows the window.
    static std::unique_ptr<ShellWindow> create(ShellWindowOptions options);
    ~ShellWindow();
    ShellWindow(const ShellWindow&) = delete;
    ShellWindow& operator=(const ShellWindow&) = delete;

    // Main thread, before the page can call (i.e. right after create).
    void set_command_handler(CommandHandler handler);
    void set_plugin_handler(PluginHandler handler);
    void set_permission_check(PermissionCheck check);
    // Called once when the user (or WebDriver) closes the window.
    void set_on_closed(std::function<void()> on_closed);

    // Sends an app event to every page listener of `name`; `payload_json` is one JSON value.
    // Any thread; delivered after everything posted before it.
    void emit_event(std::string name, std::string payload_json);

    const std::string& label() const;
    GtkWidget* gtk_window() const;
    // The overlay above the view, for native controls drawn over the page (title-bar buttons).
    GtkWidget* overlay() const;

    struct Core;

private:
    explicit ShellWindow(std::shared_ptr<Core> core);
    std::shared_ptr<Core> core_;
};

}  // namespace trawlex::shell
