#pragma once
// The plugin operations the app serves for the page (the shell's window serves
// "plugin:window|start_dragging" itself). The permission check has passed before a call gets
// here. Every call answers exactly once; failures answer the error text, which the page's
// promise rejects with.
//
// Protocol: invoke(name, args) with `args` a JSON object (null or absent reads as {}); keys not
// listed are ignored.
//
//   "plugin:dialog|open"      {title?: string, multiple?: bool = false, directory?: bool = false,
//                              filters?: [{name: string, extensions: [string]}]}
//                             extensions without the dot ("log", "txt"; "*" for every file).
//                             -> null when cancelled; a path (string) when `multiple` is false;
//                                a list of paths when it is true.
//   "plugin:dialog|message"   {message: string, title?: string, kind?: "info"|"warning"|"error"}
//                             -> null once the user closed the message box.
//   "plugin:opener|open_url"  {url: string}
//                             -> null once handed to the desktop's default handler; refused with
//                                the opener's rejection text for a URL outside its scope
//                                (mailto:, tel:, http://, https://).
//   "plugin:process|restart"  {} -> null, then the process replaces itself with a fresh start of
//                             the same executable and arguments; an executable that cannot be
//                             started answers its error text instead.
//   "plugin:updater|check"    {} -> {version, currentVersion, date, body} (date and body may be
//                             null) or null when there is no newer release. The update found is
//                             kept here; the page never passes URLs or signatures.
//   "plugin:updater|download_and_install"
//                             {} -> null when the update found by the last check that found one
//                             was downloaded, verified and installed; else the error text.
//
// Argument errors answer "invalid args `{key}` for command `{name}`: {reason}".

#include "shell/gtk_invoke_types.hpp"
#include "shell/gtk_plugin_options.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace trawlex::shell {

// From updater.hpp; only declared here, so that the app wiring can use this header beside
// app_config.hpp.
struct UpdateInfo;

// The blocking updater steps; called off the main thread.
struct UpdaterBackend {
    std::function<base::Result<std::optional<UpdateInfo>>()> check;
    std::function<base::Result<void>(const UpdateInfo&)> download_and_install;
};

// What the operations act on; every member must be set. The GTK implementations are in gtk_plugin_dialogs.hpp and
// gtk_plugin_system.hpp; tests put their own in.
struct PluginServices {
    // Main thread. `done` gets the chosen paths, none when cancelled.
    std::function<void(OpenDialogOptions, std::function<void(std::vector<std::string>)> done)> open_dialog;
    // Main thread. `done` runs when the message box is closed.
    std::function<void(MessageDialogOptions, std::function<void()> done)> message_dialog;
    // Main thread. The URL is already within the opener's scope.
    std::function<base::Result<void>(const std::string& url)> open_url;
    // Main thread. Checks that a restart can happen and returns the step that performs it
    // (it does not return when it succeeds); run after the answer was sent.
    std::function<base::Result<std::function<void()>>()> prepare_restart;
    UpdaterBackend updater;
    // Runs blocking work off the main thread; may be left empty: a thread of its own per call.
    std::function<void(std::function<void()>)> run_blocking;
};

// The handler to give ShellWindow::set_plugin_handler; false for names it does not serve.
PluginHandler make_plugin_handler(PluginServices services);

}  // namespace trawlex::shell
