#pragma once
// The native file chooser and message box behind "plugin:dialog|open" and "plugin:dialog|message".
// Main thread; both are modal to the given window and answer through their callback.

#include "shell/gtk_plugin_options.hpp"

#include <functional>
#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace trawlex::shell {

void show_open_dialog(GtkWindow* parent, const OpenDialogOptions& options,
                      std::function<void(std::vector<std::string>)> done);

void show_message_dialog(GtkWindow* parent, const MessageDialogOptions& options, std::function<void()> done);

}  // namespace trawlex::shell
