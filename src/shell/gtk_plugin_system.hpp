#pragma once
// The desktop's side of "plugin:opener|open_url" and "plugin:process|restart", and the GTK
// services that serve the page's plugin operations in one window.

#include "shell/gtk_plugin_handler.hpp"

#include <filesystem>
#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace trawlex::shell {

// What a restart starts again. Take the executable's path at start-up: once an update has been
// installed over it, /proc/self/exe names a deleted file.
struct RestartTarget {
    std::filesystem::path executable;
    std::vector<std::string> argv;  // argv[0] included
};

// Hands the URL to the desktop's default handler for its scheme.
base::Result<void> launch_default_for_uri(const std::string& url);

// Fails when the executable cannot be run; otherwise the step that replaces this process with
// it (execv, so the process id stays; on failure it logs and returns).
base::Result<std::function<void()>> prepare_restart(const RestartTarget& target);

// Dialogs modal to `parent`, the desktop opener, restart of `target` and the given updater.
PluginServices gtk_plugin_services(GtkWindow* parent, RestartTarget target, UpdaterBackend updater);

}  // namespace trawlex::shell
